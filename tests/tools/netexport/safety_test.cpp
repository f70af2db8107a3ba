// netexport under failure: a full disk, a file size limit, a failed move, a
// folder in place of a side file, names GDAL would not take for a local file,
// long names, and coordinates at the ends of the float range. Whatever fails,
// the earlier outputs stay byte for byte and no temporary is left.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <ogrsf_frmts.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "tests/support/support.h"
#include "tools/netexport/netexport.h"
#include "tools/netgen/netgen.h"

namespace {

namespace fs = std::filesystem;
using ct::test::RunResult;
using ct::test::TempDir;

const char* const kFormats[] = {"gpkg", "geojson", "fgb", "kml", "gml", "csv", "shp"};

// A generated network with a projected system (its coordinates are no
// longitudes, which KML would need without one).
void writeNetworkIn(const std::string& dir) {
  ct::NetgenOptions o;
  o.seed = 11;
  o.sources = 40;
  ct::writeNetwork(ct::generateNetwork(o), dir + "/n");
  fs::copy_file(ct::test::sourceDir() + "/examples/jacksboro/jacksboro_utm16n_75m.prj", dir + "/n.prj");
}

// Every entry of a folder: a file by its bytes, anything else by its kind.
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (e.is_directory())
      out[name] = "<folder>";
    else if (e.is_regular_file())
      out[name] = ct::test::readFile(e.path().string());
    else
      out[name] = "<other>";
  }
  return out;
}

// The run's folder of temporaries, and the temporaries of other writers.
bool leftTemporaries(const std::string& dir) {
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().rfind(".netexport-", 0) == 0) return true;
  return !ct::test::temporariesIn(dir).empty();
}

bool oneLine(const std::string& text) { return !text.empty() && text.find('\n') == text.size() - 1; }

// netexport run through bash with a prelude (ulimit, environment).
RunResult runWith(const std::string& prelude, const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> all{"-c", prelude + "; exec \"$0\" \"$@\"", ct::test::binDir() + "/netexport"};
  all.insert(all.end(), args.begin(), args.end());
  return ct::test::runExecutable("/bin/bash", all, cwd, ct::test::binDir() + ":/usr/bin:/bin");
}

// A tmpfs of 1 MB mounted for the scope, where the system allows it.
class SmallDisk {
 public:
  explicit SmallDisk(const char* options = "size=1m") {
    mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options) == 0;
    if (!mounted_) why_ = std::strerror(errno);
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return dir_.path(); }

 private:
  TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// Fills the disk of dir until about `left` bytes are free.
void fillTo(const std::string& dir, size_t left) {
  struct statvfs st {};
  ASSERT_EQ(::statvfs(dir.c_str(), &st), 0);
  const size_t free = static_cast<size_t>(st.f_bavail) * st.f_frsize;
  ASSERT_GT(free, left);
  ct::test::writeFile(dir + "/fill", std::string(free - left, 'f'));
}

TEST(NetexportSafety, AFullDiskStopsEveryFormatAndKeepsTheEarlierOutputs) {
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << disk.why();
    writeNetworkIn(disk.path());
    const std::string output = std::string("x.") + format;
    ASSERT_EQ(ct::test::runProgram("netexport", {"n", "-o", output}, disk.path()).status, 0);
    fillTo(disk.path(), 6000);
    const auto before = snapshot(disk.path());
    const RunResult r = ct::test::runProgram("netexport", {"n", "-l", "5", "-o", output}, disk.path());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(oneLine(r.output)) << r.output;
    EXPECT_EQ(r.output.rfind("netexport: ", 0), 0u) << r.output;
    EXPECT_NE(r.output.find("x"), std::string::npos) << r.output;
    EXPECT_TRUE(snapshot(disk.path()) == before);
    EXPECT_FALSE(leftTemporaries(disk.path()));
  }
}

// The same without root: a file size limit fails the writes (EFBIG).
TEST(NetexportSafety, AFileSizeLimitStopsEveryFormatAndKeepsTheEarlierOutputs) {
  for (const char* format : kFormats) {
    SCOPED_TRACE(format);
    TempDir dir;
    writeNetworkIn(dir.path());
    const std::string output = std::string("x.") + format;
    ASSERT_EQ(ct::test::runProgram("netexport", {"n", "-o", output}, dir.path()).status, 0);
    const auto before = snapshot(dir.path());
    // 2 KiB a file: every format writes a larger one for this network.
    const RunResult r = runWith("trap '' XFSZ; ulimit -f 2", {"n", "-l", "5", "-o", output}, dir.path());
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_TRUE(oneLine(r.output)) << r.output;
    EXPECT_TRUE(snapshot(dir.path()) == before);
    EXPECT_FALSE(leftTemporaries(dir.path()));
  }
}

TEST(NetexportSafety, AFolderInPlaceOfASideFileStopsBeforeAnyFileIsReplaced) {
  TempDir dir;
  writeNetworkIn(dir.path());
  ASSERT_EQ(ct::test::runProgram("netexport", {"n", "-o", "x.shp"}, dir.path()).status, 0);
  fs::remove(dir / "x_links.shx");
  fs::create_directory(dir / "x_links.shx");
  const auto before = snapshot(dir.path());
  const RunResult r = ct::test::runProgram("netexport", {"n", "-l", "5", "-o", "x.shp"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.output, "netexport: cannot replace 'x_links.shx': it is a folder\n");
  EXPECT_TRUE(snapshot(dir.path()) == before);
  EXPECT_FALSE(leftTemporaries(dir.path()));
}

TEST(NetexportSafety, TheSideFilesOfTheReplacedShapefilesGo) {
  TempDir dir;
  writeNetworkIn(dir.path());
  ASSERT_EQ(ct::test::runProgram("netexport", {"n", "-o", "x.shp"}, dir.path()).status, 0);
  // Indexes, a code page and an attribute index of an earlier data set, and
  // files of other names that are no part of it.
  for (const char* stale :
       {"x_links.cpg", "x_links.qix", "x_links.sbn", "x_links.sbx", "x_streams.shp.xml", "x_nodes.atx"})
    ct::test::writeFile(dir / stale, "stale");
  for (const char* other : {"x_links.txt", "x_linksa.qix", "x.qix"}) ct::test::writeFile(dir / other, "other");
  const RunResult r = ct::test::runProgram("netexport", {"n", "-l", "5", "-o", "x.shp"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  const std::vector<std::string> expected{
      "n.prj",       "ncoord.dat",  "nnetexport.json", "ntree.dat",     "x.qix",         "x_links.dbf",   "x_links.prj",
      "x_links.shp", "x_links.shx", "x_links.txt",   "x_linksa.qix",  "x_nodes.dbf",   "x_nodes.prj",
      "x_nodes.shp", "x_nodes.shx", "x_streams.dbf", "x_streams.prj", "x_streams.shp", "x_streams.shx"};
  EXPECT_EQ(names, expected);
}

// Every move of the set fails in turn: the ones before it are put back.
TEST(NetexportSafety, AFailedMoveRestoresTheFilesMovedBeforeIt) {
  TempDir dir;
  writeNetworkIn(dir.path());
  const ct::ChannelNetwork net = ct::loadWholeNetwork(dir / "ntree.dat", dir / "ncoord.dat");
  const ct::netexport::Layers whole = ct::netexport::buildLayers(net, 0, 0);
  const ct::netexport::Layers part = ct::netexport::buildLayers(net, 5, 0);
  ASSERT_NE(whole.links.size(), part.links.size());
  for (const char* format : {"shp", "gpkg", "gml"}) {
    SCOPED_TRACE(format);
    const std::string output = dir / (std::string("x.") + format);
    ct::netexport::writeLayers(whole, nullptr, output, {});
    ct::test::writeFile(dir / "x_links.qix", "stale index");
    ct::test::writeFile(dir / "x.gfs", "stale schema");
    const auto before = snapshot(dir.path());
    bool finished = false;
    for (int failing = 1; !finished && failing < 40; ++failing) {
      int calls = 0;
      const ct::netexport::RenameFile rename = [&](const std::string& from, const std::string& to) {
        if (++calls == failing) {
          errno = EIO;
          return -1;
        }
        return ::rename(from.c_str(), to.c_str());
      };
      try {
        ct::netexport::writeLayers(part, nullptr, output, {}, rename);
        finished = true;
      } catch (const ct::Fatal& e) {
        EXPECT_EQ(std::string(e.what()).rfind("netexport: cannot replace '" + dir.path() + "/x", 0), 0u) << e.what();
        EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
        EXPECT_TRUE(snapshot(dir.path()) == before) << "move " << failing;
        EXPECT_FALSE(leftTemporaries(dir.path()));
      }
    }
    EXPECT_TRUE(finished);
    EXPECT_FALSE(leftTemporaries(dir.path()));
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("x", 0) == 0) fs::remove(e.path());
  }
}

// A listener that counts the connections made to it.
class Listener {
 public:
  Listener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd_, 8) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      port_ = -1;
    else
      port_ = ntohs(a.sin_port);
  }
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  int port() const { return port_; }
  bool reached() const {
    const int c = ::accept(fd_, nullptr, nullptr);
    if (c >= 0) ::close(c);
    return c >= 0;
  }

 private:
  int fd_ = -1;
  int port_ = -1;
};

TEST(NetexportSafety, NamesGdalWouldNotTakeForALocalFileAreRefusedBeforeAnythingIsMade) {
  Listener listener;
  ASSERT_GT(listener.port(), 0);
  // The listener never answers: a run that did reach it gives up soon.
  ::setenv("GDAL_HTTP_TIMEOUT", "3", 1);
  const std::string url = "http://127.0.0.1:" + std::to_string(listener.port());
  TempDir dir;
  writeNetworkIn(dir.path());
  const auto before = snapshot(dir.path());
  for (const std::string& name :
       {"/vsicurl/" + url + "/out.gpkg", url + "/o.geojson", std::string("/vsimem/x.gpkg"),
        "/vsizip/" + dir.path() + "/o.zip/x.shp", std::string("GPKG:x.gpkg"), std::string("/VSIMEM/x.geojson")}) {
    const RunResult r = ct::test::runProgram("netexport", {"n", "-o", name}, dir.path());
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.output,
              "netexport: the output '" + name +
                  "' is a driver-prefixed or virtual-file name (set CT_GDAL_ALLOW_VIRTUAL=YES to allow it)\n");
    EXPECT_TRUE(snapshot(dir.path()) == before) << name;
  }
  // Nor is a coordinate system file that names a URL or another file.
  const std::string crsText = ct::test::readFile(dir / "n.prj");
  for (const std::string& crs : {url + "/crs.prj", dir / "ntree.dat"}) {
    ct::test::writeFile(dir / "n.prj", crs);
    const RunResult r = ct::test::runProgram("netexport", {"n", "-o", "x.geojson"}, dir.path());
    EXPECT_EQ(r.status, 1) << crs;
    EXPECT_EQ(r.output.rfind("netexport: the coordinate system file 'n.prj' holds no coordinate system GDAL reads", 0),
              0u)
        << r.output;
    EXPECT_TRUE(oneLine(r.output)) << r.output;
  }
  ct::test::writeFile(dir / "n.prj", crsText);
  EXPECT_FALSE(listener.reached());
  // The setting widens the rule: an in-memory file is written and read back.
  const RunResult allowed = runWith("export CT_GDAL_ALLOW_VIRTUAL=YES", {"n", "-o", "/vsimem/x.geojson"}, dir.path());
  EXPECT_EQ(allowed.status, 0) << allowed.output;
  EXPECT_TRUE(snapshot(dir.path()) == before);
}

// The temporaries are no longer than their targets: a name of 250 bytes,
// short of the system's 255, is written.
TEST(NetexportSafety, ANameThatFitsTheFolderIsWritten) {
  TempDir dir;
  writeNetworkIn(dir.path());
  const std::string gpkg = std::string(245, 'g') + ".gpkg";
  // The longest layer file: <base>_streams.geojson.
  const std::string base = std::string(250 - std::string("_streams.geojson").size(), 'j');
  for (const auto& [output, longest] : {std::pair{gpkg, gpkg}, {base + ".geojson", base + "_streams.geojson"}}) {
    ASSERT_EQ(longest.size(), 250u);
    const RunResult r = ct::test::runProgram("netexport", {"n", "-o", output}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_TRUE(ct::test::fileExists(dir / longest));
    EXPECT_FALSE(leftTemporaries(dir.path()));
  }
}

TEST(NetexportSafety, AReadOnlyFolderIsOneLine) {
  SmallDisk disk("size=1m,mode=0755");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not allowed here: " << disk.why();
  ASSERT_EQ(::mount("tmpfs", disk.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0) << std::strerror(errno);
  TempDir dir;
  writeNetworkIn(dir.path());
  for (const char* format : kFormats) {
    const std::string output = disk.path() + "/x." + format;
    const RunResult r = ct::test::runProgram("netexport", {"n", "-o", output}, dir.path());
    EXPECT_EQ(r.status, 1) << format;
    EXPECT_EQ(r.output, "netexport: cannot write beside '" + output + "': Read-only file system\n");
  }
}

// Coordinates at the ends of the float range read back from the CSV's WKT and
// from GeoJSON as the doubles they were written from.
TEST(NetexportSafety, TextCoordinatesReadBackAsTheSameDoubles) {
  const float values[] = {FLT_MAX, -FLT_MAX,    1e30f,      -1e30f, 1e-30f, -1e-30f, FLT_MIN, FLT_TRUE_MIN,
                          0.1f,    -88.123456f, 123456.79f, 4.5e6f, 0.0f,   3.4e38f, 1e-45f,  7e-39f};
  ct::netexport::Layers l;
  for (float x : values)
    for (float y : {x, -x, 1.0f}) l.linkVertices.push_back({x, y});
  ct::netexport::LinkRow row;
  row.shape = {0, l.linkVertices.size()};
  l.links.push_back(row);
  for (const auto& v : l.linkVertices) l.nodes.push_back({static_cast<int32_t>(l.nodes.size()), ct::netexport::NodeKind::Source, 0, v});
  TempDir dir;
  for (const char* format : {".csv", ".geojson"})
    ct::netexport::writeLayers(l, nullptr, dir / ("x" + std::string(format)), {});
  GDALAllRegister();
  for (const char* file : {"x_links.csv", "x_nodes.csv", "x_links.geojson", "x_nodes.geojson"}) {
    SCOPED_TRACE(file);
    std::unique_ptr<GDALDataset> ds(GDALDataset::Open((dir / file).c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY));
    ASSERT_TRUE(ds);
    OGRLayer* layer = ds->GetLayer(0);
    std::vector<std::pair<double, double>> read;
    for (std::unique_ptr<OGRFeature> f(layer->GetNextFeature()); f; f.reset(layer->GetNextFeature())) {
      const OGRGeometry* g = f->GetGeometryRef();
      ASSERT_NE(g, nullptr);
      if (wkbFlatten(g->getGeometryType()) == wkbPoint) {
        read.emplace_back(g->toPoint()->getX(), g->toPoint()->getY());
      } else {
        const OGRLineString* line = g->toLineString();
        for (int i = 0; i < line->getNumPoints(); ++i) read.emplace_back(line->getX(i), line->getY(i));
      }
    }
    ASSERT_EQ(read.size(), l.linkVertices.size());
    for (size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].first, static_cast<double>(l.linkVertices[i].x)) << i;
      EXPECT_EQ(read[i].second, static_cast<double>(l.linkVertices[i].y)) << i;
    }
  }
}

}  // namespace

namespace {

// A format that would change the coordinates is refused, not written: GML
// cuts the exponent of 1e30, and KML takes coordinates without a system for
// degrees (303.8 is read back as -56.2).
TEST(NetexportSafety, AFormatThatWouldChangeTheCoordinatesIsRefused) {
  struct Case {
    const char* output;
    float x;
  };
  for (const Case& c : {Case{"x.gml", 1e30f}, Case{"x.kml", 303.8f}}) {
    ct::netexport::Layers l;
    l.linkVertices = {{c.x, 1}, {2, 3}};
    ct::netexport::LinkRow row;
    row.shape = {0, 2};
    l.links.push_back(row);
    TempDir dir;
    const std::string output = dir / c.output;
    try {
      ct::netexport::writeLayers(l, nullptr, output, {});
      ADD_FAILURE() << c.output << ": no stop";
    } catch (const ct::Fatal& e) {
      // The driver is named as GDAL names it (GML; LIBKML or KML).
      const std::string what = e.what(), head = "netexport: cannot write '" + output + "': ",
                        tail = "ML does not keep the coordinates of feature 1 of the layer 'links'";
      EXPECT_EQ(what.rfind(head, 0), 0u) << what;
      EXPECT_EQ(what.size() - what.rfind(tail), tail.size()) << what;
    }
    EXPECT_TRUE(fs::is_empty(dir.path())) << c.output;
  }
}

}  // namespace

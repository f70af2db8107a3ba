// What the GDAL raster layer refuses to open or create: driver-prefixed and
// virtual-file names, VRTs that read raw bytes or reach past local rasters,
// each with its one-line reason; and what it still opens.
#include <arpa/inet.h>
#include <gdal.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tests/support/grid_read.h"
#include "tests/support/support.h"

namespace {

ct::GridIO& plugin() { return ct::pluginGridIO(ct::test::binDir() + "/" + ct::kGridIOPluginName); }

struct Gdal {
  Gdal() { GDALAllRegister(); }
};
const Gdal gdal;

// A local port that counts the connections made to it and drops each at
// once, so that a reader that does reach it fails fast instead of waiting.
class Listener {
 public:
  Listener() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&at), size) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &size) != 0)
      ADD_FAILURE() << "no local port to listen on";
    port_ = ntohs(at.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          const int c = accept(fd_, nullptr, nullptr);
          if (c >= 0) {
            ++connections_;
            close(c);
          }
        }
      }
    });
  }
  ~Listener() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  std::string url(const std::string& file) const {
    return "/vsicurl/http://127.0.0.1:" + std::to_string(port_) + "/" + file;
  }
  int connections() const { return connections_; }

 private:
  int fd_ = -1, port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread thread_;
};

// The setting that lets such names through, for the length of a scope.
struct AllowVirtual {
  AllowVirtual() { setenv("CT_GDAL_ALLOW_VIRTUAL", "YES", 1); }
  ~AllowVirtual() { unsetenv("CT_GDAL_ALLOW_VIRTUAL"); }
};

// 3 x 2 float cells 1 to 6, top row first, in a GeoTIFF.
void makeDem(const std::string& path) {
  GDALDatasetH ds = GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), 3, 2, 1, GDT_Float32, nullptr);
  ASSERT_NE(ds, nullptr) << path;
  double transform[6] = {500000, 30, 0, 4100060, 0, -30};
  GDALSetGeoTransform(ds, transform);
  float cells[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Write, 0, 0, 3, 2, cells, 3, 2, GDT_Float32, 0, 0), CE_None);
  GDALClose(ds);
}

// A VRT of the dem's shape whose one band holds the given band body.
std::string vrt(const std::string& band, const char* subClass = nullptr) {
  return std::string("<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\">\n"
                     "  <GeoTransform>500000, 30, 0, 4100060, 0, -30</GeoTransform>\n"
                     "  <VRTRasterBand dataType=\"Float32\" band=\"1\"") +
         (subClass ? std::string(" subClass=\"") + subClass + "\"" : "") + ">\n" + band +
         "  </VRTRasterBand>\n</VRTDataset>\n";
}

// A plain sourced band over band 1 of source.
std::string vrtOver(const std::string& source, bool relative) {
  return vrt("    <SimpleSource>\n      <SourceFilename relativeToVRT=\"" + std::string(relative ? "1" : "0") + "\">" +
             source + "</SourceFilename>\n      <SourceBand>1</SourceBand>\n    </SimpleSource>\n");
}

// A band that takes the bytes of file as cells.
std::string vrtRaw(const std::string& file) {
  return vrt("    <SourceFilename relativeToVRT=\"1\">" + file +
                 "</SourceFilename>\n    <ImageOffset>0</ImageOffset>\n    <PixelOffset>4</PixelOffset>\n"
                 "    <LineOffset>12</LineOffset>\n",
             "VRTRawRasterBand");
}

const std::string kSetting = " (set CT_GDAL_ALLOW_VIRTUAL=YES to allow";

// The grid module's one line for a raster the layer refuses.
std::string refusedLine(const std::string& name, const std::string& reason) {
  return "\nERROR: Input grid (" + name + ") cannot be read: " + reason + ".\n\n";
}
std::string nameRefused(const std::string& name) {
  return refusedLine(name, "driver-prefixed and virtual-file names are not opened" + kSetting + " them)");
}
std::string sourceRefused(const std::string& name, const std::string& source) {
  return refusedLine(name, "its VRT source '" + source + "' is a driver-prefixed or virtual-file name" + kSetting +
                               " it)");
}

std::string loopRefused(const std::string& name, const std::string& source) {
  return refusedLine(name, "its VRT sources lead back to '" + source + "'");
}

// VRTs first.vrt, ... each over the next, the last over dem.tif.
void vrtChain(const ct::test::TempDir& dir, const std::string& first, int length) {
  for (int i = 0; i < length; ++i)
    ct::test::writeFile(dir / (first + (i ? std::to_string(i) : "") + ".vrt"),
                        vrtOver(i + 1 < length ? first + std::to_string(i + 1) + ".vrt" : "dem.tif", true));
}

// A MEM dataset over an address no program owns, with a geometry that
// would make it a layer.
const std::string kMem =
    "MEM:::DATAPOINTER=0x10,PIXELS=3,LINES=2,BANDS=1,DATATYPE=Float32,GEOTRANSFORM=0/1/0/2/0/-1";

using Read = ct::test::GridRead;

void readGrid(const std::string& path, Read& r) { ct::test::readGridWith(plugin(), path, GRID_FLOAT, r); }

TEST(RasterNames, RefusedNamesAndVrtsSayWhyAndTouchNothing) {
  ct::test::TempDir dir;
  Listener net;
  makeDem(dir / "dem.tif");
  makeDem("/vsimem/dem.tif");  // there, and still not opened
  ct::test::writeFile(dir / "secret.txt", "a private line of 24 B.\n");
  ct::test::writeFile(dir / "raw.vrt", vrtRaw("secret.txt"));
  ct::test::writeFile(dir / "remote.vrt", vrtOver(net.url("dem.tif"), false));
  ct::test::writeFile(dir / "mem.vrt", vrtOver(kMem, true));
  ct::test::writeFile(dir / "nested.vrt", vrtOver("remote.vrt", true));
  ct::test::writeFile(dir / "text.vrt", vrtOver("secret.txt", true));
  ct::test::writeFile(dir / "loop.vrt", vrtOver("loop.vrt", true));
  ct::test::writeFile(dir / "loopa.vrt", vrtOver("./loopb.vrt", true));
  ct::test::writeFile(dir / "loopb.vrt", vrtOver("loopa.vrt", true));
  vrtChain(dir, "deep", 9);
  const std::string inlineVrt = vrtOver(dir / "dem.tif", false);
  struct Case {
    std::string name, line;  // line: the whole console output, empty for names the ASCII reader gets
  };
  const std::vector<Case> cases = {
      {kMem, nameRefused(kMem)},
      {net.url("dem.tif"), nameRefused(net.url("dem.tif"))},
      {"/vsimem/dem.tif", nameRefused("/vsimem/dem.tif")},
      {"GTIFF_DIR:1:" + dir / "dem.tif", nameRefused("GTIFF_DIR:1:" + dir / "dem.tif")},
      {"NETCDF:dem.nc:z", nameRefused("NETCDF:dem.nc:z")},
      {"dem:1.tif", nameRefused("dem:1.tif")},
      {inlineVrt, nameRefused(inlineVrt)},
      {dir / "raw.vrt", refusedLine(dir / "raw.vrt", "a VRT band of it reads the raw bytes of a file" + kSetting + " it)")},
      {dir / "remote.vrt", sourceRefused(dir / "remote.vrt", net.url("dem.tif"))},
      {dir / "mem.vrt", sourceRefused(dir / "mem.vrt", kMem)},
      {dir / "nested.vrt", sourceRefused(dir / "nested.vrt", net.url("dem.tif"))},
      {dir / "text.vrt", refusedLine(dir / "text.vrt", "its VRT source '" + dir / "secret.txt" +
                                                           "' is not a raster of a format read here")},
      {dir / "loop.vrt", loopRefused(dir / "loop.vrt", dir / "loop.vrt")},
      {dir / "loopa.vrt", loopRefused(dir / "loopa.vrt", dir / "./loopa.vrt")},
      {dir / "deep.vrt", refusedLine(dir / "deep.vrt", "its VRT sources nest more than 8 deep")},
      // Plain paths that name no raster get no line of the layer's.
      {"C:/none.tif", ""},
      {"C:\\none.tif", ""},
      {dir / "none:1.tif", ""},
  };
  for (const Case& c : cases) {
    Read r;
    readGrid(c.name, r);
    EXPECT_EQ(r.status, 1) << c.name;
    if (c.line.empty()) {
      // No raster there: the ASCII reader's own line.
      EXPECT_EQ(r.filetype, GRID_ASCII) << c.name;
      EXPECT_EQ(r.output.find("cannot be read:"), std::string::npos) << r.output;
    } else {
      EXPECT_EQ(r.output, c.line) << c.name;
    }
  }
  EXPECT_EQ(net.connections(), 0);
  VSIUnlink("/vsimem/dem.tif");
}

TEST(RasterNames, LocalRastersStillOpen) {
  ct::test::TempDir dir;
  makeDem(dir / "dem.tif");
  makeDem(dir / "a:b.tif");  // a colon past the first slash is a plain path
  ct::test::writeFile(dir / "dem.vrt", vrtOver("dem.tif", true));
  ct::test::writeFile(dir / "abs.vrt", vrtOver(dir / "dem.tif", false));
  ct::test::writeFile(dir / "nested.vrt", vrtOver("dem.vrt", true));
  vrtChain(dir, "deep", 8);
  for (const char* name : {"dem.tif", "a:b.tif", "dem.vrt", "abs.vrt", "nested.vrt", "deep.vrt"}) {
    Read r;
    readGrid(dir / name, r);
    ASSERT_EQ(r.status, 0) << name << r.output;
    EXPECT_EQ(r.output, "") << name;
    EXPECT_EQ(r.filetype, GRID_ARCVIEW) << name;
    ASSERT_EQ(r.ncols, 3) << name;
    ASSERT_EQ(r.nrows, 2) << name;
    for (int row = 0; row < 2; ++row)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(static_cast<float*>(r.matrix.get()[c])[row], row * 3 + c + 1) << name;
  }
}

TEST(RasterNames, SettingLetsVirtualNamesThrough) {
  ct::test::TempDir dir;
  Listener net;
  AllowVirtual allow;
  makeDem("/vsimem/allowed.tif");
  ct::test::writeFile(dir / "secret.txt", "a private line of 24 B.\n");
  ct::test::writeFile(dir / "raw.vrt", vrtRaw("secret.txt"));
  for (const std::string& name : {std::string("/vsimem/allowed.tif"), dir / "raw.vrt"}) {
    Read r;
    readGrid(name, r);
    EXPECT_EQ(r.filetype, GRID_ARCVIEW) << name << r.output;
  }
  VSIUnlink("/vsimem/allowed.tif");
  // Only the rasters users bring: a MEM dataset is still not opened, and
  // the line says of what format it is.
  Read mem;
  readGrid(kMem, mem);
  EXPECT_EQ(mem.status, 1);
  EXPECT_EQ(mem.output.rfind("\nERROR: Input grid (" + kMem + ") cannot be read: it is a raster of GDAL's MEM driver", 0),
            0u)
      << mem.output;
  // The listener does see a reader that is let through.
  Read remote;
  readGrid(net.url("dem.tif"), remote);
  EXPECT_EQ(remote.filetype, GRID_ASCII);
  EXPECT_GT(net.connections(), 0);
}

TEST(RasterNames, OutputsAreNotRedirected) {
  ct::test::TempDir dir;
  Listener net;
  makeDem(dir / "dem.tif");
  Read r;
  readGrid(dir / "dem.tif", r);
  ASSERT_EQ(r.status, 0);
  for (const std::string& name : {std::string("/vsimem/out.tif"), net.url("out.tif"), "GTIFF_DIR:1:" + dir / "o.tif"}) {
    testing::internal::CaptureStdout();
    double box[4] = {r.bndbox[0], r.bndbox[1], r.bndbox[2], r.bndbox[3]};
    const int status = ct::gridWriteWith(plugin(), name.c_str(), r.matrix.get(), GRID_FLOAT, r.ncols, r.nrows, r.dx, r.dy,
                                         box, r.cellsize, r.nodata, GRID_ARCVIEW);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(status, 5) << name;
    EXPECT_EQ(out, "Could not create output grid " + name +
                       ": driver-prefixed and virtual-file names are not opened" + kSetting + " them)\n");
  }
  VSIStatBufL st;
  EXPECT_NE(VSIStatL("/vsimem/out.tif", &st), 0);
  EXPECT_EQ(net.connections(), 0);
}

}  // namespace

namespace {

// A file GDAL takes for a raster of a format not read here (a WMS service
// description: reading it would reach the network), or one GDAL fails to
// open, is named as such rather than read as a broken ASCII grid.
TEST(RasterNames, RastersThatDoNotOpenSayWhy) {
  ct::test::TempDir dir;
  ct::test::writeFile(dir / "wms.xml",
                      "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>http://127.0.0.1:9/${z}/${x}/${y}.png</ServerUrl>"
                      "</Service><DataWindow><TileLevel>1</TileLevel></DataWindow></GDAL_WMS>\n");
  // A little-endian TIFF signature whose first directory lies past the end.
  ct::test::writeFile(dir / "cut.tif", std::string("II*\0\xff\xff\0\0", 8));
  if (GDALGetDriverByName("WMS")) {
    Read r;
    readGrid(dir / "wms.xml", r);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.output, refusedLine(dir / "wms.xml", "it is a raster of GDAL's WMS driver (OGC Web Map Service), a "
                                                     "format not read here"));
  }
  Read r;
  readGrid(dir / "cut.tif", r);
  EXPECT_EQ(r.status, 1);
  const std::string start = "\nERROR: Input grid (" + dir / "cut.tif" + ") cannot be read: GDAL cannot open it: ";
  EXPECT_EQ(r.output.compare(0, start.size(), start), 0) << r.output;
  EXPECT_EQ(r.output.find('\n', start.size()), r.output.size() - 2) << r.output;
}

}  // namespace

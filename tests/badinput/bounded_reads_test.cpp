// Every text reader against sources that never end or hold no line it can
// use: a link to /dev/zero, a folder, 200 MB of NUL bytes (with and without
// a good first line before them) and a 1 GB file whose second line is junk.
// Each must be refused with one line naming the file, without its resident
// memory growing by more than kLimitKiB; the files are sparse, so that
// making them costs nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/fatal.h"
#include "grid/grid.h"
#include "network/network.h"
#include "programs/wenlode/wenlode.h"
#include "tests/support/child_run.h"
#include "tests/support/support.h"
#include "tools/netstats/netstats.h"
#ifdef CT_TEST_IMPORT71
#include "tools/import71/import71.h"
#endif

namespace {

namespace fs = std::filesystem;
using ct::test::ChildEnd;
using ct::test::TempDir;

constexpr long kLimitKiB = 64 * 1024;
constexpr int kWatchdogSeconds = 20;

struct Reader {
  std::string name;
  std::string file;   // the name the reader is given, in a scratch folder
  std::string start;  // a first line (or header) the reader takes
  std::function<void(const std::string& dir, const std::string& path)> read;
};

const char kLinks[] = "0 1 2 -1 0 0 1\n";
const char kPoints[] = "1.5 4.5 30 40 100\n";

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::vector<Reader> readers() {
  std::vector<Reader> r;
  // The loader of the four network programs, fixed tables and unbounded,
  // with the other file intact.
  r.push_back({"loader_links", "ntree.dat", kLinks, [](const std::string& dir, const std::string& path) {
                 writeText(dir + "/ncoord.dat", kPoints);
                 ct::ChannelNetwork net;
                 std::ostringstream console;
                 ct::loadNetwork(path, dir + "/ncoord.dat", net, ct::linesTo(console));
               }});
  r.push_back({"loader_points", "ncoord.dat", kPoints, [](const std::string& dir, const std::string& path) {
                 writeText(dir + "/ntree.dat", kLinks);
                 ct::ChannelNetwork net;
                 std::ostringstream console;
                 ct::loadNetwork(dir + "/ntree.dat", path, net, ct::linesTo(console));
               }});
  r.push_back({"whole_network_links", "ntree.dat", kLinks, [](const std::string& dir, const std::string& path) {
                 writeText(dir + "/ncoord.dat", kPoints);
                 ct::loadWholeNetwork(path, dir + "/ncoord.dat");
               }});
  r.push_back({"whole_network_points", "ncoord.dat", kPoints, [](const std::string& dir, const std::string& path) {
                 writeText(dir + "/ntree.dat", kLinks);
                 ct::loadWholeNetwork(dir + "/ntree.dat", path);
               }});
  r.push_back({"wenlode_links", "wtree.dat", kLinks,
               [](const std::string&, const std::string& path) { ct::loadTreeFile(path); }});
  r.push_back({"wenlode_points", "wcoord.dat", kPoints,
               [](const std::string&, const std::string& path) { ct::loadCoordFile(path); }});
  r.push_back({"pairs", "saraw.dat", " area slope\n 100 0.3\n",
               [](const std::string&, const std::string& path) { ct::netstats::readPairs(path); }});
  r.push_back({"binned", "sa.dat", " no area slope svar\n       3   0.100000E+03   0.300000E+00   0.000000E+00\n",
               [](const std::string&, const std::string& path) { ct::netstats::readBinnedTable(path); }});
  r.push_back({"crs", "g.prj", "GEOGCS[\"WGS 84\"]\n",
               [](const std::string&, const std::string& path) { ct::readCrsFile(path); }});
  r.push_back({"ascii_grid", "g.asc", "ncols 2\nnrows 2\nxllcorner 0\nyllcorner 0\ncellsize 1\n1 2\n",
               [](const std::string&, const std::string& path) { ct::readGrid<float>(path); }});
#ifdef CT_TEST_IMPORT71
  r.push_back({"import71", "x.e00", "EXP  0 /x/x.e00\n", [](const std::string& dir, const std::string& path) {
                 std::ostringstream out;
                 if (ct::importCoverage(path, dir + "/cover", out) != 0) throw ct::Fatal(out.str());
               }});
#endif
  return r;
}

struct Source {
  std::string name;
  std::function<void(const Reader&, const std::string& path)> make;
};

void sparse(const std::string& path, const std::string& start, off_t size) {
  writeText(path, start);
  ASSERT_EQ(truncate(path.c_str(), size), 0) << path;
}

const std::vector<Source>& sources() {
  static const std::vector<Source> s = {
      {"dev_zero", [](const Reader&, const std::string& path) { fs::create_symlink("/dev/zero", path); }},
      {"directory", [](const Reader&, const std::string& path) { fs::create_directory(path); }},
      {"nul_200mb", [](const Reader&, const std::string& path) { sparse(path, "", off_t{200} << 20); }},
      {"good_start_then_nul_200mb",
       [](const Reader& r, const std::string& path) { sparse(path, r.start, off_t{200} << 20); }},
      {"junk_line_2_of_1gb",
       [](const Reader& r, const std::string& path) { sparse(path, r.start + "junk 7 line\n", off_t{1} << 30); }},
  };
  return s;
}

// The message without the blank lines the grid reader frames it with.
std::string trimmed(std::string text) {
  while (!text.empty() && text.front() == '\n') text.erase(0, 1);
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

class BoundedReads : public testing::TestWithParam<std::tuple<size_t, size_t>> {};

TEST_P(BoundedReads, RefusedWithinTheLimit) {
  const Reader reader = readers().at(std::get<0>(GetParam()));
  const Source& source = sources().at(std::get<1>(GetParam()));
  TempDir dir;
  const std::string path = dir / reader.file;
  source.make(reader, path);
  const ChildEnd end = ct::test::runInChild([&] { reader.read(dir.path(), path); }, kLimitKiB, kWatchdogSeconds);
  ASSERT_EQ(ct::test::kindName(end.kind), "refused") << end.message;
  const std::string message = trimmed(end.message);
  EXPECT_EQ(message.find('\n'), std::string::npos) << message;
  EXPECT_NE(message.find(reader.file), std::string::npos) << message;
  EXPECT_LT(end.growthKiB, kLimitKiB) << message;
}

INSTANTIATE_TEST_SUITE_P(ReaderBySource, BoundedReads,
                         testing::Combine(testing::Range(size_t{0}, readers().size()),
                                          testing::Range(size_t{0}, sources().size())),
                         [](const testing::TestParamInfo<std::tuple<size_t, size_t>>& info) {
                           return readers()[std::get<0>(info.param)].name + "_" +
                                  sources()[std::get<1>(info.param)].name;
                         });

// A device is refused by its kind, in the words each reader gives a file
// it cannot open (the grid reader in those of a raster it cannot read).
TEST(BoundedReadsByKind, DeviceRefusedInEachReadersWords) {
  const std::string kind = "a character device, not a regular file or pipe";
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"loader_links", "Cannot open link file '{}': " + kind},
      {"loader_points", "Cannot open coordinate file '{}': " + kind},
      {"wenlode_links", "Link file '{}' cannot be read: " + kind},
      {"wenlode_points", "Coordinate file '{}' cannot be read: " + kind},
      {"pairs", "Could not open pairs file '{}': " + kind},
      {"binned", "Could not open binned table '{}': " + kind},
      {"crs", "Cannot open coordinate system file '{}': " + kind},
      {"ascii_grid", "ERROR: Input grid ({}) cannot be read: " + kind + "."},
  };
  for (const Reader& reader : readers()) {
    for (const auto& [name, text] : expected) {
      if (name != reader.name) continue;
      SCOPED_TRACE(name);
      TempDir dir;
      const std::string path = dir / reader.file;
      fs::create_symlink("/dev/zero", path);
      std::string want = text;
      want.replace(want.find("{}"), 2, path);
      const ChildEnd end = ct::test::runInChild([&] { reader.read(dir.path(), path); }, kLimitKiB, kWatchdogSeconds);
      EXPECT_EQ(trimmed(end.message), want);
    }
  }
}

}  // namespace

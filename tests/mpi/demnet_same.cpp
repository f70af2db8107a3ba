// demnet-mpi against demnet, run by mpirun on 1 to 4 ranks: on seeded random
// DEMs (wide flats, holes without data, flats and depressions across tile
// edges; ASCII grids and GeoTIFFs, projected and in latitude and longitude;
// thresholds in cells and by -area, -outlet with -snap, -clip) and on the
// DEMs named on the command line, every file demnet writes and its standard
// output must be demnet-mpi's, byte for byte, on tiles of 7 x 5 cells, of a
// drawn shape and of the default shape, and its run record demnet's with
// the ranks and the tile shape added. The seed is in the message.
//   demnet_same [dem ...]
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <iostream>
#include <random>
#include <sstream>
#include <string>

#include "common/fatal.h"
#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "platform/mpi/ranks.h"
#include "tests/support/support.h"
#include "tests/terrain/grids.h"
#include "tools/demnet-mpi/demnet_mpi.h"

namespace {

namespace fs = std::filesystem;
using ct::mpi::Bytes;

#ifndef CT_TEST_RASTERS
#define CT_TEST_RASTERS 0
#endif
#ifndef CT_DEMNET_MPI_SEEDS
#define CT_DEMNET_MPI_SEEDS 24
#endif
constexpr uint32_t kSeeds = CT_DEMNET_MPI_SEEDS;

const char* kWgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563]],"
    "PRIMEM[\"Greenwich\",0],UNIT[\"degree\",0.0174532925199433]]";

// The raster plug-in beside the programs (the tests live elsewhere).
ct::GridIO& layer() { return ct::pluginGridIO(ct::test::binDir() + "/" + ct::kGridIOPluginName); }

std::string fileText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// A seeded DEM written in dir, and the arguments of its run (without the
// DEM and the prefix).
struct Case {
  std::string dem;
  std::vector<std::string> args;
  std::string what;
};

Case randomCase(uint32_t seed, const fs::path& dir) {
  std::mt19937 rng(seed);
  const bool geographic = seed % 3 == 0, raster = CT_TEST_RASTERS && seed % 2 == 0;
  const int most = seed % 8 == 5 ? 90 : 40;
  ct::GridGeometry g = ct::test::gridShape(std::uniform_int_distribution<int>(6, most)(rng),
                                           std::uniform_int_distribution<int>(6, most)(rng), 30);
  if (geographic) {
    g.cellsize = 0.001;
    g.bndbox[0] = 10;
    g.bndbox[1] = 60;
    g.bndbox[2] = 10 + g.ncols * g.cellsize;
    g.bndbox[3] = 60 + g.nrows * g.cellsize;
    g.crs = kWgs84;
  }
  g.dx = g.dy = static_cast<float>(g.cellsize);
  // Few levels: wide flats; a tilt on some seeds for longer channels.
  std::vector<float> z = ct::test::randomLevels(rng, g, std::uniform_int_distribution<int>(1, 6)(rng), 0.15);
  const double tilt = seed % 4 == 1 ? 0.25 : 0;
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r) {
      float& v = z[g.index(c, r)];
      v = std::isnan(v) ? -9999.0f : v + static_cast<float>(tilt * c);
    }
  g.nodata = -9999;
  g.filetype = raster ? GRID_ARCVIEW : GRID_ASCII;
  Case out;
  out.dem = (dir / (raster ? "dem.tif" : "dem.asc")).string();
  fs::remove(out.dem);  // else the raster layer keeps the last one beside it
  ct::writeGrid(out.dem, g, std::span<const float>(z), layer());
  const int threshold = std::uniform_int_distribution<int>(2, 8)(rng);
  if (seed % 5 == 2) {
    const double cellArea = geographic ? 111000.0 * 55000.0 * 1e-6 : g.cellsize * g.cellsize;
    out.args = {"-area", std::to_string(threshold * cellArea)};
  } else {
    out.args = {std::to_string(threshold)};
  }
  if (seed % 4 == 3) {
    const double x = std::uniform_real_distribution<double>(g.bndbox[0], g.bndbox[2])(rng);
    const double y = std::uniform_real_distribution<double>(g.bndbox[1], g.bndbox[3])(rng);
    std::ostringstream xs, ys;
    xs.precision(12);
    ys.precision(12);
    xs << x;
    ys << y;
    out.args.insert(out.args.end(), {"-outlet", xs.str(), ys.str(), "-snap",
                                     std::to_string(std::uniform_int_distribution<int>(0, 4)(rng))});
  }
  if (seed % 3 == 1) out.args.push_back("-clip");
  out.what = "seed " + std::to_string(seed) + " (" + std::to_string(g.ncols) + " x " + std::to_string(g.nrows) +
             (raster ? ", GeoTIFF" : ", ASCII") + (geographic ? ", geographic" : "") + ")";
  return out;
}

std::vector<std::string> outputsOf(const std::string& prefix) {
  int stem = 0;
  std::vector<std::string> out{ct::nameAdd(prefix, "p", &stem), ct::nameAdd(prefix, "ad8"), ct::nameAdd(prefix, "sd8"),
                               ct::nameAdd(prefix, "sca"), ct::nameAdd(prefix, "slp")};
  for (const char* end : {"tree.dat", "coord.dat", ".prj"}) out.push_back(ct::stemName(prefix, stem, end));
  return out;
}

std::vector<std::string> commandOf(const std::string& dem, const std::string& prefix,
                                   const std::vector<std::string>& args) {
  std::vector<std::string> line{dem};
  line.insert(line.end(), args.begin(), args.end());
  line.push_back(prefix);
  return line;
}

// demnet's run of c on rank 0 into dir/a; false when demnet refuses it.
bool demnetRun(const Case& c, const fs::path& dir, std::string& console) {
  fs::remove_all(dir / "a");
  fs::create_directories(dir / "a");
  const std::string prefix = (dir / "a" / fs::path(c.dem).filename()).string();
  ct::demnet::Settings s = ct::demnet::parseArguments(commandOf(c.dem, prefix, c.args));
  std::ostringstream out;
  try {
    ct::demnet::run(s, out, layer());
  } catch (const ct::Fatal&) {
    return false;
  }
  console = out.str();
  return true;
}

// demnet-mpi's run on every rank into dir/b, compared on rank 0 with
// demnet's files and lines.
void compare(const ct::mpi::Ranks& ranks, const Case& c, const fs::path& dir, const std::string& expected,
             const std::vector<std::string>& tile) {
  if (ranks.rank() == 0) {
    fs::remove_all(dir / "b");
    fs::create_directories(dir / "b");
  }
  const std::string name = fs::path(c.dem).filename().string();
  const std::string a = (dir / "a" / name).string(), b = (dir / "b" / name).string();
  std::vector<std::string> line = commandOf(c.dem, b, c.args);
  line.insert(line.end(), tile.begin(), tile.end());
  ct::demnet_mpi::Settings s = ct::demnet_mpi::parseArguments(line);
  std::ostringstream console;
  ct::demnet_mpi::run(s, ranks, console, layer());
  if (ranks.rank() != 0) return;
  const std::string where = "Error: " + c.what + " on " + std::to_string(ranks.size()) + " ranks, tiles " +
                            (tile.empty() ? std::string("by default") : tile[1] + " x " + tile[2]) + ": ";
  const std::vector<std::string> fromA = outputsOf(a), fromB = outputsOf(b);
  for (size_t k = 0; k < fromA.size(); ++k) {
    if (fs::exists(fromA[k]) != fs::exists(fromB[k]))
      throw ct::Fatal(where + fromB[k] + (fs::exists(fromB[k]) ? " is written, demnet's is not" : " is missing"));
    if (fs::exists(fromA[k]) && fileText(fromA[k]) != fileText(fromB[k]))
      throw ct::Fatal(where + fromB[k] + " differs from demnet's");
  }
  // The run record: demnet's results, warnings and settings, with the ranks
  // and the tile shape beside them.
  int stem = 0;
  ct::nameAdd(a, "p", &stem);
  nlohmann::json ra = nlohmann::json::parse(fileText(ct::stemName(a, stem, "demnet.json")));
  nlohmann::json rb = nlohmann::json::parse(fileText(ct::stemName(b, stem, "demnet-mpi.json")));
  // A tile shape given is recorded as taken: at most the grid's.
  const nlohmann::json& grid = rb["results"]["grid"];
  const nlohmann::json& taken = rb["settings"]["tile"];
  const bool tileAsGiven = tile.empty() || (taken[0] == std::min(std::stoi(tile[1]), grid["ncols"].get<int>()) &&
                                            taken[1] == std::min(std::stoi(tile[2]), grid["nrows"].get<int>()));
  if (rb["tool"] != "demnet-mpi" || rb["settings"]["ranks"] != ranks.size() || !tileAsGiven)
    throw ct::Fatal(where + "the run record names another tool, rank count or tile: " + rb["settings"].dump());
  for (nlohmann::json* r : {&ra, &rb}) (*r)["settings"].erase("prefix");
  rb["settings"].erase("ranks");
  rb["settings"].erase("tile");
  for (const char* key : {"results", "warnings", "settings", "crs"})
    if (ra[key] != rb[key]) throw ct::Fatal(where + "the run record's " + key + " differ from demnet's");
  const std::string lines = replaced(replaced(expected, dir.string() + "/a/", dir.string() + "/b/"), "demnet.json",
                                     "demnet-mpi.json");
  if (console.str() != lines) throw ct::Fatal(where + "standard output differs:\n" + console.str() + "\n" + lines);
}

int run(const ct::mpi::Ranks& ranks, int argc, char** argv) {
  Bytes folder;
  if (ranks.rank() == 0) {
    std::string t = (fs::temp_directory_path() / "ct_demnet_mpi_XXXXXX").string();
    if (!mkdtemp(t.data())) throw ct::Fatal("Error: no temporary folder");
    for (const char ch : t) folder.push_back(static_cast<std::byte>(ch));
  }
  ranks.broadcast(folder, 0);
  const fs::path dir(std::string(reinterpret_cast<const char*>(folder.data()), folder.size()));
  std::vector<Case> named;
  for (int k = 1; k < argc; ++k) named.push_back(Case{argv[k], {"3"}, argv[k]});
  size_t runs = 0;
  for (uint32_t seed = 1; seed <= kSeeds + named.size(); ++seed) {
    // Rank 0 draws the case and runs demnet; the others get its words.
    Case c;
    std::string expected;
    Bytes words;
    if (ranks.rank() == 0) {
      c = seed <= named.size() ? named[seed - 1] : randomCase(seed, dir);
      if (demnetRun(c, dir, expected))
        for (const std::string& w : commandOf(c.dem, c.what, c.args)) {
          for (const char ch : w) words.push_back(static_cast<std::byte>(ch));
          words.push_back(std::byte{0});
        }
    }
    ranks.broadcast(words, 0);
    if (words.empty()) continue;
    std::vector<std::string> line(1);
    for (const std::byte b : words)
      if (b == std::byte{0})
        line.emplace_back();
      else
        line.back().push_back(static_cast<char>(b));
    line.pop_back();
    c = Case{line.front(), std::vector<std::string>(line.begin() + 1, line.end() - 1), line.back()};
    std::mt19937 rng(seed + 1000);
    const std::string cols = std::to_string(std::uniform_int_distribution<int>(1, 12)(rng));
    const std::string rows = std::to_string(std::uniform_int_distribution<int>(1, 12)(rng));
    for (const std::vector<std::string>& tile :
         {std::vector<std::string>{"-tile", "7", "5"}, std::vector<std::string>{"-tile", cols, rows},
          std::vector<std::string>{}}) {
      compare(ranks, c, dir, expected, tile);
      ++runs;
    }
  }
  if (ranks.rank() == 0) {
    fs::remove_all(dir);
    std::cout << runs << " runs on " << ranks.size() << " ranks gave demnet's files" << std::endl;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return ct::mpi::runRanks(run, argc, argv); }

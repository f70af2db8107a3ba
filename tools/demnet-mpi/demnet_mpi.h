// demnet-mpi: demnet's run over the ranks of a message-passing run. The DEM
// is cut into tiles dealt to the ranks; each rank reads, fills and routes
// its own tiles and exchanges only their edges and small per-tile graphs;
// rank 0 solves those graphs, traces the network and writes the grids a
// band of rows at a time. Every output is demnet's, byte for byte.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "common/options.h"
#include "tools/demnet/demnet.h"

namespace ct {
class Fatal;
class GridIO;
}
namespace ct::mpi {
class Ranks;
}

namespace ct::demnet_mpi {

struct Settings {
  demnet::Settings base;
  bool tileGiven = false;  // -tile cols rows; else from the rank count
  std::string tileText[2]{};
  bool memoryGiven = false;  // -memory MB a rank: refused, no rank works out of core yet
  std::string memoryText{};
};

// demnet's arguments, and -tile and -memory; a refusal is demnet's, naming
// demnet-mpi.
Settings parseArguments(const std::vector<std::string>& args);
const cli::Table& argumentTable();
int answerRequest(Request request, std::ostream& console);

// The tile shape for a run on ranks ranks when none is given: about four
// tiles a rank, near square.
std::pair<int32_t, int32_t> defaultTile(int32_t ncols, int32_t nrows, int ranks);

// The whole run on every rank; console is written by rank 0 alone. Throws
// Fatal on bad input, on any rank (runRanks then ends them all).
// A refusal that every rank finds alike: rank 0 alone throws it (its one
// line ends them all), the others wait to be ended.
[[noreturn]] void stopTogether(const mpi::Ranks& ranks, const Fatal& stop);

// The raster layer is the system's unless io is given.
void run(const Settings& settings, const mpi::Ranks& ranks, std::ostream& console);
void run(const Settings& settings, const mpi::Ranks& ranks, std::ostream& console, GridIO& io);

}  // namespace ct::demnet_mpi

// wenlode's reach selection and labelling on networks and flow grids decoded
// from fuzz bytes: any code in any cell (loops, -1, the ring), points inside
// and outside the grid, link and point numbers in and out of range. A run
// that ends well must leave the grid, counters and messages of the literal
// rule (recursive pre-order walk, every fill repainting all above it).
#include <cmath>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/fatal.h"
#include "programs/wenlode/wenlode.h"
#include "tests/fuzz/network_bytes.h"
#include "tests/support/grids.h"
#include "tests/support/plain_labelling.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto net = std::make_unique<ct::ChannelNetwork>();
  ct::fuzz::Bytes b(data, size);
  const int32_t orderthresh = b.u8() % 5;
  const int32_t ncols = 1 + b.u8() % 12;
  const int32_t nrows = 1 + b.u8() % 12;
  const ct::fuzz::DecodedNetwork d = ct::fuzz::decodeNetwork(b, *net);
  std::vector<ct::LinkRecord> links(net->links.begin(), net->links.begin() + d.links);
  std::vector<ct::PointRecord> points(net->points.begin(), net->points.begin() + d.points);
  ct::fuzz::clearNetwork(d, *net);
  // Points mostly inside the grid, cell centres and boundaries alike.
  for (ct::PointRecord& p : points) {
    p.x = static_cast<float>(std::fmod(p.x, ncols + 2.0f) - 1.0f) + (static_cast<int>(p.y) % 2 ? 0.5f : 0.0f);
    p.y = static_cast<float>(std::fmod(p.y, nrows + 2.0f) - 1.0f) + (static_cast<int>(p.x) % 2 ? 0.5f : 0.0f);
  }
  std::vector<int16_t> codes(static_cast<size_t>(ncols) * static_cast<size_t>(nrows));
  for (int16_t& c : codes) c = static_cast<int16_t>(static_cast<int>(b.u8() % 12) - 2);

  const ct::Grid<int16_t> flow = ct::test::gridOf(ct::test::geometryOf(ncols, nrows, 0, nrows, 1), codes);
  const ct::GridGeometry& grid = flow.geometry;
  try {
    const ct::Subnetwork reaches = ct::reachselect(links, points, orderthresh, "fuzz-tree.dat");
    ct::LabelInput in;
    in.links = links;
    in.points = points;
    in.reaches = &reaches;
    in.grid = grid;
    in.linkFileName = "fuzz-tree.dat";
    in.coordFileName = "fuzz-coord.dat";
    std::ostringstream console;
    const ct::LabelPlan plan = ct::labelReaches(in, ct::linesTo(console));
    ct::Grid<int32_t> basinGrid(grid, 0);
    ct::paintSubbasins<int32_t>(flow, plan, basinGrid);
    const std::vector<int32_t> basin = ct::test::cellsOf(basinGrid);

    ct::test::PlainFlowGrid plainGrid{codes.data(), ncols, nrows, grid.bndbox[0], grid.bndbox[3], grid.cellsize};
    ct::test::PlainLabelResult plain;
    try {
      plain = ct::test::plainLabelling(links, points, reaches, plainGrid);
    } catch (const std::out_of_range&) {
      // A number the checked walk refused would have stopped it above.
      __builtin_trap();
    }
    if (plain.basin != basin || plain.basins != plan.basins || plain.highestReach != plan.highestReach ||
        plain.console != console.str())
      __builtin_trap();
  } catch (const ct::Fatal&) {
  }
  return 0;
}

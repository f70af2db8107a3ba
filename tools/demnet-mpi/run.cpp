// demnet-mpi's run: demnet's steps chained over tiles. Each rank holds its
// tiles' cells with a halo of one cell; what crosses a tile's edge goes as
// halos between the ranks or as per-tile summaries solved on rank 0; rank 0
// traces the network from the gathered channel cells and writes every grid
// a band of rows at a time, gathered from the ranks band by band.
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <map>
#include <ostream>
#include <sstream>

#include "common/bytes.h"
#include "common/fatal.h"
#include "common/memory.h"
#include "common/parallel.h"
#include "common/output_lock.h"
#include "common/record.h"
#include "common/run_files.h"
#include "grid/grid.h"
#include "grid/metric.h"
#include "platform/gridio/gridio.h"
#include "platform/mpi/ranks.h"
#include "terrain/derive.h"
#include "terrain/tile_halos.h"
#include "terrain/tiled_accumulation.h"
#include "terrain/tiled_basin.h"
#include "terrain/tiled_fill.h"
#include "terrain/tiled_flats.h"
#include "terrain/tiled_stencils.h"
#include "tools/demnet-mpi/demnet_mpi.h"

namespace ct::demnet_mpi {

namespace {

using demnet::checkGeometryFits;
using demnet::parseNumber;
using demnet::parsePositive;
using demnet::shortNumber;
using mpi::Bytes;
using terrain::HaloIndex;
using terrain::HeldTiles;
using terrain::TileBox;
using terrain::TileOwners;
using terrain::Tiling;

const std::string kTool = "demnet-mpi";
// Held as a double so that a quotient worked out in double can be compared with it before anything
// is narrowed to float.
constexpr double kFloatMax = std::numeric_limits<float>::max();
// Stands for "no data" in the elevation tiles while they are in memory, whatever value the DEM
// itself uses.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// A rank's peak per cell of its tiles (their halos included), the process's
// floor with it: 31 measured on one rank of 10000 x 10000 cells, 33 to 35 on
// each of four. Rank 0 holds the network and its text besides, which grow
// with the channel cells rather than the tiles: not counted, so that a run
// is refused only when its tiles alone could not fit.
constexpr double kBytesPerTileCell = 32;

// A copy of demnet's table with this tool's changes, so an option added there is accepted here
// too. It is made on the first call and not at program start, so it does not depend on the order
// in which the globals of different source files are constructed.
const cli::Table& table() {
  static const cli::Table t = [] {
    cli::Table out = demnet::argumentTable();
    out.tool = "demnet-mpi";
    out.purpose = "demnet's grids and network over the ranks of an MPI run (mpirun -n <ranks> demnet-mpi ...), "
                  "byte for byte demnet's.";
    out.options.push_back({.flag = "-tile",
                           .rule = {.kind = cli::Kind::Whole, .whole = cli::wholeFrom(1)},
                           .values = "cols rows",
                           .meaning = "the DEM cut into tiles of this many columns and rows",
                           .unit = "cells",
                           .fallback = "about four tiles a rank, near square"});
    // Listed although run refuses it: the flag is then recognised and refused with its reason
    // instead of as an unknown one.
    out.options.push_back({.flag = "-memory",
                           .rule = {.kind = cli::Kind::Real, .real = cli::above(0)},
                           .values = "MB",
                           .meaning = "the most a rank keeps in memory (not available yet)",
                           .unit = "MB a rank"});
    out.example = "mpirun -n 4 demnet-mpi dem.tif -area 1e6 -tile 2000 2000";
    return out;
  }();
  return t;
}


}  // namespace

// Every rank must come here with the same refusal. A failure that one rank alone has found must
// first be shared, as run does with its read failures; otherwise that rank would sit in the
// barrier while the others went on to a different exchange.
[[noreturn]] void stopTogether(const mpi::Ranks& ranks, const Fatal& stop) {
  // Rank 0's abort ends this barrier, which rank 0 never reaches.
  if (ranks.rank() != 0) ranks.barrier();
  throw stop;
}

namespace {

// The geometry as rank 0 read it, for the others.
struct Header {
  // Only plain values belong in this struct, since it is sent as raw bytes. The coordinate system
  // is text of any length and follows the record in the message instead.
  int32_t ncols = 0, nrows = 0;
  float dx = 0, dy = 0;
  double bndbox[4] = {0, 0, 0, 0};
  double cellsize = 0;
  float nodata = 0;
  int32_t filetype = 0;
};

// Rank 0 packs a Header and then the characters of the coordinate system, and every rank, rank 0
// included, unpacks that message. The text carries no length: it is whatever remains after
// sizeof(Header) bytes, so nothing can be appended behind it without adding one.
void shareGeometry(const mpi::Ranks& ranks, GridGeometry& g) {
  Bytes b;
  if (ranks.rank() == 0) {
    // The values go by position and must keep the order of Header's fields; two of the same type
    // swapped would still compile.
    Header h{g.ncols, g.nrows, g.dx, g.dy, {g.bndbox[0], g.bndbox[1], g.bndbox[2], g.bndbox[3]}, g.cellsize,
             g.nodata, g.filetype};
    appendBytes<Header>(b, std::span<const Header>(&h, 1));
    appendBytes<char>(b, std::span<const char>(g.crs.data(), g.crs.size()));
  }
  ranks.broadcast(b, 0);
  const Header h = fromBytes<Header>(std::span<const std::byte>(b).first(sizeof(Header)))[0];
  g.ncols = h.ncols;
  g.nrows = h.nrows;
  g.dx = h.dx;
  g.dy = h.dy;
  std::copy(h.bndbox, h.bndbox + 4, g.bndbox);
  g.cellsize = h.cellsize;
  g.nodata = h.nodata;
  g.filetype = h.filetype;
  const std::vector<char> crs = fromBytes<char>(std::span<const std::byte>(b).subspan(sizeof(Header)));
  g.crs.assign(crs.begin(), crs.end());
}

// Vectors of plain records, one after another in one buffer.
template <class T>
void putVector(Bytes& b, std::span<const T> v) {
  // The count goes first, in 8 bytes, so that a reader knows where the next vector starts. Three
  // int32_t values take 8 + 12 = 20 bytes, and an empty vector takes 8.
  const uint64_t n = v.size();
  appendBytes<uint64_t>(b, std::span<const uint64_t>(&n, 1));
  appendBytes<T>(b, v);
}
template <class T>
std::vector<T> takeVector(std::span<const std::byte> b, size_t& at) {
  // Reads back what putVector wrote and moves `at` past it, so the calls must repeat the types and
  // the order of the puts. With three int32_t values at 0, `at` becomes 8 and then 20.
  const uint64_t n = fromBytes<uint64_t>(b.subspan(at, sizeof(uint64_t)))[0];
  at += sizeof(uint64_t);
  std::vector<T> v = fromBytes<T>(b.subspan(at, n * sizeof(T)));
  at += n * sizeof(T);
  return v;
}

// Every rank's bytes on every rank, one buffer after another.
template <class T>
std::vector<T> allOf(const mpi::Ranks& ranks, std::span<const T> mine) {
  // Every rank must call this at the same point, even with nothing to give, because it is one
  // allgather. The result does not say which rank an element came from.
  std::vector<T> all;
  for (const Bytes& b : ranks.allgather(toBytes<T>(mine))) {
    const std::vector<T> some = fromBytes<T>(b);
    all.insert(all.end(), some.begin(), some.end());
  }
  return all;
}
template <class T>
std::vector<T> allOf(const mpi::Ranks& ranks, const T& mine) {
  // The sums, minima and maxima over the run are made with this: each rank gives its own figure,
  // receives everyone's and folds them itself, so all ranks end with the same value without a
  // further broadcast.
  return allOf<T>(ranks, std::span<const T>(&mine, 1));
}

// The layout of a run: the tiles, who holds which, and this rank's.
struct Layout {
  // Filled on rank 0 from the DEM's header and on the others by shareGeometry; the tiling can only
  // be made after that.
  GridGeometry g;
  Tiling tiling;
  TileOwners owners;
  // Kept in the order of owners.tilesOf. Packing walks this list on the sender and tilesOf on rank
  // 0, so reordering it here would give tiles each other's data.
  std::vector<size_t> mine;
  size_t threads = 1;  // the rank's share of its node's
};

// f(k, t) for this rank's k-th tile t, the tiles side by side on the rank's
// threads: each call touches its own tile's entries alone, which the caller
// makes beforehand (a map is not changed by two threads at once).
template <class F>
void eachTile(const Layout& at, F f) {
  // No more threads than tiles are started. f gets both numbers of a tile because results are kept
  // either in a vector by k, its place in mine, or in a map by t, its number in the whole tiling.
  onThreads(std::min(at.threads, at.mine.size()), at.mine.size(), [&](size_t k) { f(k, at.mine[k]); });
}
template <class V>
void makeEntries(const Layout& at, std::map<size_t, V>& held) {
  // The bare subscript creates an empty entry. This has to come before eachTile, whose calls use
  // at(): that never inserts, and throws for a tile that is missing.
  for (const size_t t : at.mine) held[t];
}

template <class T>
void exchangeHalos(const mpi::Ranks& ranks, const Layout& at, HeldTiles<T>& held) {
  // All ranks must call this in the same order. The halos are copies, so they are out of date as
  // soon as a step changes the tiles' own cells; run therefore exchanges again after the
  // directions and after the flats.
  terrain::haloReceive(at.tiling, at.owners, ranks.rank(),
                       ranks.exchange(terrain::haloSends(at.tiling, at.owners, held)), held);
}

// Rank 0 gets one buffer a tile from the ranks (each rank's in the order of
// its tiles), in tile order.
std::vector<Bytes> gatherPerTile(const mpi::Ranks& ranks, const Layout& at, const std::map<size_t, Bytes>& mine) {
  // The tiles' buffers differ in length, so each goes with its own count. If rank 1 holds tiles 2
  // and 3 it sends count, tile 2, count, tile 3, and rank 0 takes them apart by walking tilesOf(1)
  // with k carried from one to the next.
  Bytes packed;
  for (const size_t t : at.mine) putVector<std::byte>(packed, mine.at(t));
  const std::vector<Bytes> parts = ranks.gather(packed, 0);
  std::vector<Bytes> out;
  // Only rank 0 gets the buffers; on the others the vector is empty, so callers must not index it
  // there.
  if (ranks.rank() != 0) return out;
  out.resize(at.tiling.count());
  for (int p = 0; p < ranks.size(); ++p) {
    size_t k = 0;
    for (const size_t t : at.owners.tilesOf(p)) out[t] = takeVector<std::byte>(parts[static_cast<size_t>(p)], k);
  }
  return out;
}

// Rank 0's buffer a tile to the tiles' owners.
std::map<size_t, Bytes> scatterPerTile(const mpi::Ranks& ranks, const Layout& at, const std::vector<Bytes>& perTile) {
  // The way back from gatherPerTile. perTile is read on rank 0 alone, where it needs one entry for
  // every tile of the tiling, in tile order; the other ranks may pass an empty vector.
  std::vector<Bytes> parts;
  if (ranks.rank() == 0) {
    parts.resize(static_cast<size_t>(ranks.size()));
    for (int p = 0; p < ranks.size(); ++p)
      for (const size_t t : at.owners.tilesOf(p)) putVector<std::byte>(parts[static_cast<size_t>(p)], perTile[t]);
  }
  const Bytes mine = ranks.scatter(parts, 0);
  std::map<size_t, Bytes> out;
  size_t k = 0;
  for (const size_t t : at.mine) out[t] = takeVector<std::byte>(mine, k);
  return out;
}

// The D8 in-flows of each of this rank's tiles, in cells or (rowUnits) in
// true area units.
std::map<size_t, std::vector<terrain::D8Inflow>> d8Inflows(const mpi::Ranks& ranks, const Layout& at,
                                                           const HeldTiles<int16_t>& p,
                                                           std::span<const uint64_t> rowUnits) {
  // Each tile is first summed up on its own as exits and entries, rank 0 solves the graph these
  // form, and each tile gets back the flow that enters it from outside. Only records of the tile
  // edges travel, never the tiles' cells. An empty rowUnits asks for counts of cells.
  std::map<size_t, Bytes> sums;
  makeEntries(at, sums);
  eachTile(at, [&](size_t, size_t t) {
    const terrain::D8TileSummary s = terrain::d8TileSummary(at.tiling, t, p.at(t), rowUnits);
    Bytes& b = sums.at(t);
    // Exits first, then entries: rank 0 takes them out below in the same order, and nothing in the
    // buffer tells them apart.
    putVector<terrain::D8Exit>(b, s.exits);
    putVector<terrain::D8Entry>(b, s.entries);
  });
  const std::vector<Bytes> all = gatherPerTile(ranks, at, sums);
  std::vector<Bytes> solved;
  if (ranks.rank() == 0) {
    std::vector<terrain::D8TileSummary> summaries(all.size());
    for (size_t t = 0; t < all.size(); ++t) {
      size_t k = 0;
      summaries[t].exits = takeVector<terrain::D8Exit>(all[t], k);
      summaries[t].entries = takeVector<terrain::D8Entry>(all[t], k);
    }
    // The results must come out one a tile and in tile order, since scatterPerTile finds them by
    // tile number.
    for (const std::vector<terrain::D8Inflow>& in : terrain::solveD8Tiles(at.tiling, summaries))
      solved.push_back(toBytes<terrain::D8Inflow>(in));
  }
  std::map<size_t, std::vector<terrain::D8Inflow>> out;
  for (const auto& [t, b] : scatterPerTile(ranks, at, solved)) out[t] = fromBytes<terrain::D8Inflow>(b);
  return out;
}

// The flats of every tile drained, their distances carried across tile
// edges in rounds until no tile's sides change.
void drainFlats(const mpi::Ranks& ranks, const Layout& at, const HeldTiles<float>& z, HeldTiles<int16_t>& p) {
  // Works in rounds. Tiles whose sides changed publish them to every rank, the tiles beside them
  // relax against the new sides, and those that moved publish in the next round. Only when all is
  // still are the distances turned into direction codes.
  std::map<size_t, terrain::FlatTile> flats;
  makeEntries(at, flats);
  eachTile(at, [&](size_t, size_t t) { flats.at(t) = terrain::beginFlats(at.tiling, t, z.at(t), p.at(t)); });
  std::map<size_t, std::vector<int32_t>> sides;  // the last sides of every tile beside one of this rank's
  // In the first round every tile counts as changed, so each tile knows all its neighbours' sides
  // before it relaxes for the first time.
  std::vector<size_t> changed = at.mine;
  for (;;) {
    // A record is the tile's number, a count and its side distances. A rank without a changed tile
    // sends an empty buffer but still takes part, as the allgather waits for everyone.
    Bytes sent;
    for (const size_t t : changed) {
      const uint64_t id = t;
      appendBytes<uint64_t>(sent, std::span<const uint64_t>(&id, 1));
      putVector<int32_t>(sent, terrain::flatDistanceSides(flats.at(t)));
    }
    std::vector<uint8_t> stirred(at.tiling.count(), 0);
    bool any = false;
    for (const Bytes& b : ranks.allgather(sent)) {
      // No step in the loop header: k is moved by the tile number and by takeVector, and reaches
      // b.size() exactly after the last record.
      for (size_t k = 0; k < b.size();) {
        const size_t t = fromBytes<uint64_t>(std::span<const std::byte>(b).subspan(k, sizeof(uint64_t)))[0];
        k += sizeof(uint64_t);
        std::vector<int32_t> s = takeVector<int32_t>(b, k);
        any = true;
        stirred[t] = 1;
        // Sides are kept only for tiles that touch one of this rank's; the rest are read past, so
        // the memory does not grow with the whole tiling. Entry 0 of around is skipped, as in the
        // loop from 1 to 8 below.
        if (std::any_of(at.mine.begin(), at.mine.end(), [&](size_t u) {
              const auto around = terrain::tilesAround(at.tiling, u);
              return std::find(around.begin() + 1, around.end(), static_cast<int64_t>(t)) != around.end();
            }))
          sides[t] = std::move(s);
      }
    }
    // `any` comes from the gathered buffers, which are the same on every rank, so all ranks leave
    // in the same round. A test on this rank's own tiles would let one leave while the others
    // waited for it in the next allgather.
    if (!any) break;
    // One byte a tile and not a vector<bool>: threads write neighbouring entries at the same time,
    // and packed bits would share a byte.
    std::vector<uint8_t> moved(at.mine.size(), 0);
    eachTile(at, [&](size_t m, size_t t) {
      const auto around = terrain::tilesAround(at.tiling, t);
      terrain::AroundSides<int32_t> got{};
      bool stir = false;
      for (int k = 1; k <= 8; ++k) {
        // Negative where the tiling has no tile on that side; got[k] then stays as it was
        // initialised.
        if (around[k] < 0) continue;
        const size_t u = static_cast<size_t>(around[k]);
        // A tile is relaxed only if a neighbour has just changed. With tiles 0, 1, 2, 3 in a row
        // and a change in tile 0 alone, only tile 1 is relaxed now; tile 2 follows if tile 1
        // moved.
        stir |= stirred[u] != 0;
        // sides also holds what neighbours sent in earlier rounds, so a neighbour that did not
        // change this time still counts with its last sides. find is used because a subscript
        // could insert into the map while other threads read it.
        if (const auto s = sides.find(u); s != sides.end()) got[k] = s->second;
      }
      moved[m] = stir && terrain::relaxFlats(flats.at(t), z.at(t), p.at(t), got);
    });
    changed.clear();
    for (size_t m = 0; m < moved.size(); ++m)
      if (moved[m]) changed.push_back(at.mine[m]);
  }
  // The codes need no largest away distance (see tiled_flats.h).
  eachTile(at, [&](size_t, size_t t) { terrain::codeFlats(flats.at(t), z.at(t), p.at(t), terrain::FlatHighest{}); });
}

// Writes a grid from the ranks' tiles: rank 0 writes each band of rows as
// the ranks send their tiles' parts of it. value(t, c, r) is the value of
// tile t's cell (c, r), in the tile's columns and rows.
template <class T, class Value>
void writeBands(const mpi::Ranks& ranks, const Layout& at, GridIO& io, const std::string& name,
                const GridGeometry& out, std::pair<int32_t, int32_t> range, Value value) {
  // Exists on rank 0 alone and stays null elsewhere, which is also how the end of the function
  // knows whether there is a file to close.
  std::unique_ptr<BandWriter<T>> writer;
  Bytes rows;
  if (ranks.rank() == 0) {
    writer = std::make_unique<BandWriter<T>>(name, out, io, range);
    const int32_t n = writer->bandRows();
    appendBytes<int32_t>(rows, std::span<const int32_t>(&n, 1));
  }
  // The writer chooses how many rows make a band, and only rank 0 has one. The others need the
  // number too, or the ranks would cut different bands and not match in the gathers below.
  ranks.broadcast(rows, 0);
  const int32_t bandRows = fromBytes<int32_t>(rows)[0];
  // Each tile's part of rows first .. first + count - 1, column-major.
  auto each = [&](size_t t, int32_t first, int32_t count, auto f) {
    const TileBox b = at.tiling.box(t);
    // The rows shared by the band and the tile. A tile of 50 rows from row 100 and a band of 64
    // rows from row 120 give r0 = 120 and r1 = 150, which f receives as rows 20 to 49 of the tile.
    // Without overlap r0 is not below r1 and the loop does nothing.
    const int32_t r0 = std::max(first, b.row0), r1 = std::min(first + count, b.row0 + b.nrows);
    for (int32_t c = 0; c < b.ncols; ++c)
      for (int32_t r = r0; r < r1; ++r) f(t, b, c, r - b.row0);
  };
  std::vector<T> band;
  for (int32_t first = 0; first < out.nrows; first += bandRows) {
    const int32_t count = std::min(bandRows, out.nrows - first);
    std::vector<T> part;
    // Values are sent without coordinates. Sender and receiver both go through `each` over the
    // same tiles in the same order, so the k-th value sent belongs to the k-th cell visited on
    // rank 0.
    for (const size_t t : at.mine)
      each(t, first, count, [&](size_t u, const TileBox&, int32_t c, int32_t r) { part.push_back(value(u, c, r)); });
    const std::vector<Bytes> parts = ranks.gather(toBytes<T>(part), 0);
    // The other ranks go on to the next band and not out of the loop, because every band needs one
    // gather from all of them.
    if (ranks.rank() != 0) continue;
    band.resize(static_cast<size_t>(out.ncols) * static_cast<size_t>(count));
    for (int p = 0; p < ranks.size(); ++p) {
      const std::vector<T> got = fromBytes<T>(parts[static_cast<size_t>(p)]);
      size_t k = 0;
      for (const size_t t : at.owners.tilesOf(p))
        each(t, first, count, [&](size_t, const TileBox& b, int32_t c, int32_t r) {
          // The band is column-major over its own rows: with 64 rows in the band, grid column 7
          // and the fourth row of the band give 7 * 64 + 3 = 451. The last band may have fewer
          // rows, hence count and not bandRows.
          band[static_cast<size_t>(b.col0 + c) * static_cast<size_t>(count) +
               static_cast<size_t>(b.row0 + r - first)] = got.at(k++);
        });
    }
    writer->put(first, count, band);
  }
  if (writer) writer->close();
}

// The least and greatest of integer cells over every rank's tiles.
template <class T>
std::pair<int32_t, int32_t> rangeOver(const mpi::Ranks& ranks, const std::map<size_t, std::vector<T>>& tiles,
                                      float nodata) {
  // Starts as an empty range, with the low end above the high end, so that a rank without tiles
  // does not move the result of the others.
  struct Range {
    int32_t lo, hi;
  } mine{std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::min()};
  for (const auto& [t, cells] : tiles) {
    const auto r = integerRange<T>(cells, nodata);
    mine = {std::min(mine.lo, r.first), std::max(mine.hi, r.second)};
  }
  std::pair<int32_t, int32_t> all{mine.lo, mine.hi};
  for (const Range& r : allOf(ranks, mine)) all = {std::min(all.first, r.lo), std::max(all.second, r.hi)};
  return all;
}

// A tile's own cells out of its halo layout, column-major over the tile.
template <class T, class V>
std::vector<T> ownCells(const TileBox& b, const V& halo) {
  const HaloIndex h{b};
  std::vector<T> out;
  out.reserve(b.cells());
  // Pushing columns outermost puts cell (c, r) at c * nrows + r, the index by which run later
  // reads these vectors and by which the basin mask is matched to them.
  for (int32_t c = 0; c < b.ncols; ++c)
    for (int32_t r = 0; r < b.nrows; ++r) out.push_back(halo[h.at(c, r)]);
  return out;
}

// The level fill: each tile flooded, the spills solved on rank 0, each tile
// raised to its levels, and the raised halos exchanged.
void fillTiles(const mpi::Ranks& ranks, const Layout& at, HeldTiles<float>& z) {
  // What each tile's flood leaves behind for raiseFillTile; it has to live until rank 0 has sent
  // the levels back.
  std::map<size_t, terrain::FloodedTile> kept;
  std::map<size_t, Bytes> spills;
  makeEntries(at, kept);
  makeEntries(at, spills);
  eachTile(at, [&](size_t, size_t t) {
    spills.at(t) = toBytes<terrain::LabelSpill>(terrain::floodFillTile(at.tiling, t, z.at(t), kept.at(t)));
  });
  const std::vector<Bytes> all = gatherPerTile(ranks, at, spills);
  std::vector<Bytes> levels;
  if (ranks.rank() == 0) {
    // The spills of all tiles are solved together as one list. The tiles come apart again only in
    // tileFillLevels, which is asked for every tile in tile order, as scatterPerTile expects.
    std::vector<terrain::LabelSpill> every;
    for (const Bytes& b : all) {
      const auto some = fromBytes<terrain::LabelSpill>(b);
      every.insert(every.end(), some.begin(), some.end());
    }
    const terrain::FillLevels solved = terrain::solveFillLevels(every);
    for (size_t t = 0; t < at.tiling.count(); ++t)
      levels.push_back(toBytes<float>(terrain::tileFillLevels(solved, at.tiling, t)));
  }
  const std::map<size_t, Bytes> mine = scatterPerTile(ranks, at, levels);
  eachTile(at, [&](size_t, size_t t) { terrain::raiseFillTile(z.at(t), kept.at(t), fromBytes<float>(mine.at(t))); });
  exchangeHalos(ranks, at, z);
}

// The outlet's basin tile by tile (a bit a cell over each tile), and its
// cells at the edge of the data.
struct TiledBasin {
  // One byte a cell, nonzero inside the basin, without the halo and in the order of ownCells, so
  // that it can be walked side by side with an area or slope tile.
  std::map<size_t, std::vector<uint8_t>> mask;
  int64_t edge = 0;
};
// basinTile looks at each tile by itself, solveBasinEntries joins the tiles' entries on rank 0,
// and the entries it returns are broadcast so that each rank can mark its own tiles. Every rank
// must call this, and all get the same edge count.
TiledBasin basinOfOutlet(const mpi::Ranks& ranks, const Layout& at, const HeldTiles<int16_t>& p, int64_t outlet) {
  const GridGeometry& g = at.g;
  TiledBasin out;
  std::map<size_t, terrain::BasinTile> ends;
  std::vector<terrain::BasinEntry> entries;
  makeEntries(at, ends);
  eachTile(at, [&](size_t, size_t t) { ends.at(t) = terrain::basinTile(g, at.tiling.box(t), p.at(t), outlet); });
  for (const size_t t : at.mine) {
    const auto e = terrain::basinEntries(g, ends.at(t), p.at(t));
    entries.insert(entries.end(), e.begin(), e.end());
  }
  const std::vector<Bytes> parts = ranks.gather(toBytes<terrain::BasinEntry>(entries), 0);
  Bytes reaching;
  if (ranks.rank() == 0) {
    // The gathered parts include rank 0's own entries, so its list is emptied first; otherwise
    // they would be in it twice.
    entries.clear();
    for (const Bytes& b : parts) {
      const auto some = fromBytes<terrain::BasinEntry>(b);
      entries.insert(entries.end(), some.begin(), some.end());
    }
    reaching = toBytes<uint64_t>(terrain::solveBasinEntries(entries));
  }
  ranks.broadcast(reaching, 0);
  const std::vector<uint64_t> reach = fromBytes<uint64_t>(reaching);
  int64_t mineEdge = 0;
  for (const size_t t : at.mine) {
    out.mask[t] = terrain::basinMask(ends.at(t), reach);
    mineEdge += terrain::basinEdgeCells(g, ends.at(t), p.at(t), out.mask.at(t), outlet);
  }
  // Each rank has counted only its own tiles' edge cells; the sum over the ranks gives every rank
  // the figure for the whole basin.
  for (const int64_t e : allOf(ranks, mineEdge)) out.edge += e;
  return out;
}

// The D-infinity area in rounds: each tile sums what it can, and the
// finished areas of border cells go to the tiles they drain into until no
// rank has any to send.
void dinfRounds(const mpi::Ranks& ranks, const Layout& at,
                std::map<size_t, terrain::DinfTileAccumulation>& accumulation) {
  // One outgoing buffer for each rank, this one included: areas for a tile of the same rank take
  // the same way through the exchange, so they need no path of their own.
  std::vector<Bytes> toEach(static_cast<size_t>(ranks.size()));
  auto post = [&](const std::vector<terrain::DinfBorderArea>& areas) {
    for (const terrain::DinfBorderArea& a : areas)
      appendBytes<terrain::DinfBorderArea>(toEach[static_cast<size_t>(at.owners.owner(a.tile))],
                                           std::span<const terrain::DinfBorderArea>(&a, 1));
  };
  // Each tile's sums on the threads; what they send goes out in tile order.
  std::vector<std::vector<terrain::DinfBorderArea>> sent(at.mine.size());
  // start sums what a tile can finish without its neighbours and returns the border areas that
  // others wait for. Each call writes only sent[k], and posting waits until the threads are done
  // because toEach is shared.
  eachTile(at, [&](size_t k, size_t t) { sent[k] = accumulation.at(t).start(); });
  for (const auto& areas : sent) post(areas);
  for (;;) {
    // The bytes waiting on all ranks decide whether to go on. If rank 0 has none and rank 1 has
    // some, the sum is above zero on both and both exchange; a rank that left on its own empty
    // buffers would be missing there.
    uint64_t sending = 0;
    for (const Bytes& b : toEach) sending += b.size();
    uint64_t anyone = 0;
    for (const uint64_t s : allOf(ranks, sending)) anyone += s;
    if (anyone == 0) break;
    const std::vector<Bytes> got = ranks.exchange(toEach);
    // Emptied after the exchange and before the posts below, or the same areas would be sent, and
    // added, a second time.
    for (Bytes& b : toEach) b.clear();
    std::map<size_t, std::vector<terrain::DinfBorderArea>> inbox;
    for (const Bytes& b : got)
      for (const terrain::DinfBorderArea& a : fromBytes<terrain::DinfBorderArea>(b)) inbox[a.tile].push_back(a);
    eachTile(at, [&](size_t k, size_t t) {
      // inbox is shared by the threads, so it is searched and not subscripted: a subscript would
      // insert an entry for a tile without mail.
      const auto in = inbox.find(t);
      // Assigned in both cases: a tile that received nothing must lose what it sent in the last
      // round, or the post below would send it again.
      sent[k] = in == inbox.end() ? std::vector<terrain::DinfBorderArea>() : accumulation.at(t).receive(in->second);
    });
    for (const auto& areas : sent) post(areas);
  }
}

}  // namespace

const cli::Table& argumentTable() { return table(); }

Settings parseArguments(const std::vector<std::string>& args) {
  Settings s;
  // demnet's own parser runs on this tool's table, which makes its refusals name demnet-mpi. Its
  // Settings have no place for -tile and -memory, so the arguments are parsed once more below for
  // those two.
  s.base = demnet::parseArguments(table(), args);
  if (s.base.request != Request::Run) return s;
  const cli::Parsed p = cli::parse(table(), args);
  s.tileGiven = p.has("-tile");
  for (size_t k = 0; k < 2 && s.tileGiven; ++k) s.tileText[k] = p.text("-tile", k);
  s.memoryGiven = p.has("-memory");
  if (s.memoryGiven) s.memoryText = p.text("-memory");
  return s;
}

int answerRequest(Request request, std::ostream& console) { return cli::answer(request, table(), console); }

std::pair<int32_t, int32_t> defaultTile(int32_t ncols, int32_t nrows, int ranks) {
  // Multiplied as doubles, since the product of two int32_t sizes can pass what an int32_t holds.
  const double cells = static_cast<double>(ncols) * static_cast<double>(nrows);
  // 10000 x 10000 cells on 4 ranks: 100000000 / 16 = 6250000, whose root is 2500, so 16 tiles of
  // 2500 x 2500. A narrow grid gets more than four a rank: 20000 x 100 on one rank gives a side of
  // 708, cut to 708 x 100, which makes 29 tiles.
  const double side = std::ceil(std::sqrt(cells / (4.0 * std::max(1, ranks))));
  // Bounded while still a double, so the cast cannot overflow and the side is at least 1.
  const int32_t s = static_cast<int32_t>(std::max(1.0, std::min(side, 2147483647.0)));
  return {std::min(s, ncols), std::min(s, nrows)};
}

void run(const Settings& settings, const mpi::Ranks& ranks, std::ostream& console) {
  run(settings, ranks, console, systemGridIO());
}

void run(const Settings& settings, const mpi::Ranks& ranks, std::ostream& console, GridIO& io) {
  const demnet::Settings& base = settings.base;
  const bool root = ranks.rank() == 0;
  RunRecord record;
  record.tool = kTool;
  record.commandLine = base.commandLine;
  bool byArea = false;
  double given = 0, snap = 0;
  double outletAt[2] = {0, 0};
  int32_t tileShape[2] = {0, 0};
  // Every rank checks the same arguments and so finds the same refusal, which is why these can go
  // straight to stopTogether without anything being sent first.
  try {
    // Refused before anything is read: neither is the same by tiles yet.
    if (base.epsilonFill)
      throw Fatal(kTool + ": -fill epsilon is not taken: its result depends on the order of the flood's queue, "
                          "which tiles do not keep; -fill level is the same by tiles",
                  2);
    if (base.breachFill)
      throw Fatal(kTool + ": -fill breach is not taken: breaching is not done by tiles yet; demnet breaches", 2);
    if (settings.memoryGiven)
      throw Fatal(kTool + ": -memory is not available yet: every rank holds its tiles in memory", 2);
    // An empty areaText means that the threshold was given in cells; byArea then decides how
    // `given` is read from here to the record.
    byArea = !base.areaText.empty();
    given = byArea ? parsePositive(kTool, base.areaText, "channel area", "map units squared")
                   : parsePositive(kTool, base.thresholdText, "channel threshold", "cells");
    for (int k = 0; k < 2 && base.outletGiven; ++k)
      if (!parseNumber(base.outletText[k], outletAt[k]))
        throw Fatal(kTool + ": the outlet coordinate '" + base.outletText[k] + "' is not a number");
    if (!parseNumber(base.snapText, snap) || snap < 0)
      throw Fatal(kTool + ": the snap radius '" + base.snapText + "' is not a number of cells of 0 or more");
    for (int k = 0; k < 2 && settings.tileGiven; ++k) {
      double v = 0;
      // Checked as a double before the cast: 2.5 differs from its floor, and 3000000000 is above
      // what int32_t holds, so both are refused and not cut short.
      if (!parseNumber(settings.tileText[k], v) || v < 1 || v != std::floor(v) || v > 2147483647.0)
        throw Fatal(kTool + ": the tile size '" + settings.tileText[k] +
                    "' is not a whole number of cells of 1 or more");
      tileShape[k] = static_cast<int32_t>(v);
    }
  } catch (const Fatal& stop) {
    stopTogether(ranks, stop);
  }

  const std::string& dem = base.demFile;
  const std::string& prefix = base.prefix.empty() ? dem : base.prefix;
  int stem = 0;
  // This first call also sets stem, which the stemName calls below use, so it has to stay ahead of
  // them.
  const std::string pName = nameAdd(prefix, "p", &stem);
  const std::string ad8Name = nameAdd(prefix, "ad8");
  const std::string sd8Name = nameAdd(prefix, "sd8");
  const std::string scaName = nameAdd(prefix, "sca");
  const std::string slpName = nameAdd(prefix, "slp");
  const std::string treeName = stemName(prefix, stem, "tree.dat");
  const std::string coordName = stemName(prefix, stem, "coord.dat");
  const std::string prjName = stemName(prefix, stem, ".prj");
  const std::string recordName = stemName(prefix, stem, "demnet-mpi.json");
  // Declared at the level of the function so that rank 0 holds the lock until run returns, past
  // the last file written. On the other ranks it stays null.
  std::unique_ptr<OutputLock> lock;
  Layout at;
  // A reference into the layout: what readWindow and shareGeometry put into g is what the tiling
  // and every later step see.
  GridGeometry& g = at.g;
  if (root) {
    RunFiles files(kTool);
    files.input(dem);
    for (const std::string& side : gridSideFiles(dem)) files.carriedInput(side);
    for (const std::string* grid : {&pName, &ad8Name, &sd8Name, &scaName, &slpName})
      files.output(*grid, gridSideFiles(*grid));
    files.output(treeName).output(coordName).output(prjName, {}, true).output(recordName);
    lock = std::make_unique<OutputLock>(kTool, stemName(prefix, stem, ""));
    // The header alone decides whether the grid is one demnet takes; its
    // read gives the raster's notes once, as demnet's does.
    bool headerRead = false;
    const GridSizeCheck check = [&](const GridGeometry& h) {
      // Tells the catch below whether the read got as far as a header, so that a refusal of the
      // header's contents is passed on as it is.
      headerRead = true;
      if (h.ncols <= 0 || h.nrows <= 0 || !(h.cellsize > 0) || !std::isfinite(h.cellsize))
        throw Fatal(kTool + ": '" + dem + "' is not a grid (its header gives no rows, columns or cell size)");
      // The limit is 2^32 = 4294967296 cells: a DEM of 65536 x 65536 is refused, one of 65535 x
      // 65536 is not.
      if (h.cells() >= (size_t{1} << 32)) throw Fatal(kTool + ": the DEM '" + dem + "' has too many cells");
      checkGeometryFits(kTool, h, dem);
    };
    try {
      // A window of one cell, because only the geometry is wanted here; the cells are read later
      // by the ranks that own them.
      readWindow(dem, io, GridWindow{0, 0, 1, 1}, g, check);
    } catch (const Fatal&) {
      std::error_code ec;
      // The plainer message is used only if no header was reached, the file does not exist and the
      // raster layer has no refusal of its own. In every other case the first error goes on
      // unchanged. The error code keeps exists from throwing in its place.
      if (!headerRead && !std::filesystem::exists(dem, ec) && io.LayerRefusal() == nullptr)
        throw Fatal(kTool + ": cannot open the DEM '" + dem + "': no such file");
      throw;
    }
  }
  // The first exchange of the run. If rank 0 threw above, the other ranks are waiting here when
  // runRanks ends them.
  shareGeometry(ranks, g);
  const auto shape = settings.tileGiven ? std::pair<int32_t, int32_t>{tileShape[0], tileShape[1]}
                                        : defaultTile(g.ncols, g.nrows, ranks.size());
  at.tiling = Tiling(g.ncols, g.nrows, shape.first, shape.second);
  at.owners = TileOwners{at.tiling.count(), ranks.size(), TileOwners::Deal::Runs};
  at.mine = at.owners.tilesOf(ranks.rank());
  // At least one thread, whatever the rank's share of the node comes to.
  at.threads = std::max<size_t>(1, ranks.threads());

  // Each tile read through its window with the halo; beyond the grid and
  // without data: NaN.
  HeldTiles<float> z;
  // The starting values lose every comparison, so a rank without tiles does not sway the totals.
  // The struct is sent as raw bytes and so holds plain numbers only; a firstInfinite at its
  // greatest value means that none was found.
  struct Surface {
    uint64_t withData = 0;
    uint64_t firstInfinite = std::numeric_limits<uint64_t>::max();
    double low = std::numeric_limits<double>::infinity(), high = -std::numeric_limits<double>::infinity();
  } mine;
  // A failure is noted and not thrown, because memory or reading may fail on one rank alone. That
  // rank must still reach the allgather below, where the others wait for its report.
  std::string failed;
  int failedStatus = 1;
  // The ranks of a node share its memory: this rank's tiles as many times
  // as there are ranks on the node must fit, before a cell is read.
  try {
    uint64_t cells = 0;
    // Halos are counted in: a tile of 2000 x 2000 holds 2002 x 2002 = 4008004 cells, about 128 MB
    // at 32 bytes each. Four ranks on a node with one such tile each need about 513 MB.
    for (const size_t t : at.mine) cells += HaloIndex{at.tiling.box(t)}.cells();
    checkMemory(MemoryNeed{kTool,
                           "the DEM '" + dem + "' on " + std::to_string(ranks.onNode()) + " ranks of a node",
                           kBytesPerTileCell, cells * static_cast<uint64_t>(ranks.onNode()), 0, 0});
  } catch (const Fatal& stop) {
    failed = stop.what();
  }
  for (const size_t t : at.mine) {
    if (!failed.empty()) break;
    const HaloIndex h{at.tiling.box(t)};
    GridGeometry whole;
    std::vector<float>& cells = z[t];
    try {
      // The window starts one cell before the tile and is two cells longer each way, so that its
      // layout is that of HaloIndex. For a tile at column 0 it begins at column -1.
      const Grid<float> w = readWindow(
          dem, io, GridWindow{h.box.col0 - 1, h.box.row0 - 1, h.box.ncols + 2, h.box.nrows + 2, true}, whole);
      cells.assign(w.data(), w.data() + h.cells());
    } catch (const Fatal& stop) {
      failed = stop.what();
      failedStatus = stop.status();
      break;
    }
    // Both ways of marking a cell without data become NaN, so later steps need a single test. If
    // the DEM's nodata value is itself NaN the comparison is false, and isnan finds the cell.
    for (float& v : cells)
      if (std::isnan(v) || v == g.nodata) v = kNaN;
    // Only the tile's own cells are counted. A halo cell is another tile's own cell and would
    // otherwise count twice in withData.
    for (int32_t c = 0; c < h.box.ncols; ++c)
      for (int32_t r = 0; r < h.box.nrows; ++r) {
        const float v = cells[h.at(c, r)];
        if (std::isnan(v)) continue;
        ++mine.withData;
        mine.low = std::min<double>(mine.low, v);
        mine.high = std::max<double>(mine.high, v);
        // The least index in the whole grid and not the first one met, so the message names the
        // same cell however the DEM is cut.
        if (std::isinf(v))
          mine.firstInfinite = std::min<uint64_t>(mine.firstInfinite, g.index(h.box.col0 + c, h.box.row0 + r));
      }
  }
  // One line for the run however many ranks fail to read: the lowest's.
  Bytes report;
  // An empty report means that this rank has read all its tiles; otherwise the status comes first
  // and the message fills the rest.
  if (!failed.empty()) {
    appendBytes<int>(report, std::span<const int>(&failedStatus, 1));
    appendBytes<char>(report, std::span<const char>(failed.data(), failed.size()));
  }
  // Every rank walks the same reports in the same order and stops at the first that is not empty,
  // so all reach stopTogether with the same failure.
  for (const Bytes& b : ranks.allgather(report))
    if (!b.empty()) {
      const std::vector<char> text = fromBytes<char>(std::span<const std::byte>(b).subspan(sizeof(int)));
      stopTogether(ranks, Fatal(std::string(text.begin(), text.end()), fromBytes<int>(b)[0]));
    }
  Surface surface;
  for (const Surface& s : allOf(ranks, mine)) {
    surface.withData += s.withData;
    surface.firstInfinite = std::min(surface.firstInfinite, s.firstInfinite);
    surface.low = std::min(surface.low, s.low);
    surface.high = std::max(surface.high, s.high);
  }
  // From the shared totals every rank draws the same conclusion, so these refusals need no message
  // between the ranks either.
  try {
    if (surface.withData == 0) throw Fatal(kTool + ": the DEM '" + dem + "' has no cell with data");
    // Comes before the test of the span, which an infinite elevation would fail too, with a
    // message that does not name the cell.
    if (surface.firstInfinite != std::numeric_limits<uint64_t>::max())
      throw Fatal(kTool + ": the DEM '" + dem + "' holds an infinite elevation at column " +
                  std::to_string(g.column(surface.firstInfinite)) + ", row " +
                  std::to_string(g.row(surface.firstInfinite)));
    // Written as not (a <= b) rather than a > b so that a NaN quotient is refused as well.
    // Elevations spanning 3000 over cells of 30 give 100, far below the limit.
    if (!((surface.high - surface.low) / g.cellsize <= kFloatMax))
      throw Fatal(kTool + ": the elevations of the DEM '" + dem + "' span " + shortNumber(surface.high - surface.low) +
                  " over cells of " + shortNumber(g.cellsize) + ": their slopes would overflow the outputs' floats");
  } catch (const Fatal& stop) {
    stopTogether(ranks, stop);
  }

  const CellMetric metric(g);
  const bool geographic = metric.geographic();
  // On rank 0 alone, so that the warning appears once; the record keeps the same words.
  if (root && !geographic && g.crs.empty() && g.filetype == GRID_ASCII && looksLikeDegrees(g)) {
    std::ostringstream w;
    w << "'" << dem << "' has no coordinate system and its header looks like degrees (cell size " << g.cellsize
      << "): it is taken as map units; a .prj beside it gives its system";
    std::cerr << kTool << ": warning: " << w.str() << "\n";
    record.warnings.push_back(w.str());
  }
  Context ctx = linesTo(console);
  ctx.threads = ranks.threads();

  fillTiles(ranks, at, z);

  // D8 directions, the flats drained across tiles.
  HeldTiles<int16_t> p;
  makeEntries(at, p);
  eachTile(at, [&](size_t, size_t t) {
    // Sized like z, halo included, so that one HaloIndex serves for both. Every cell starts at -1
    // before the directions are set.
    p.at(t).assign(z.at(t).size(), -1);
    terrain::tileFlowDirections(g, at.tiling.box(t), z.at(t), p.at(t));
  });
  exchangeHalos(ranks, at, p);
  // Needs the exchange above: beginFlats and relaxFlats read p and z together for each tile, and
  // the directions across an edge were worked out by another tile.
  drainFlats(ranks, at, z, p);
  // The flats have given cells new directions, so the halos are sent again before the D8 sums and
  // the basin follow the flow across edges.
  exchangeHalos(ranks, at, p);

  // D8 area, and true areas on a grid in latitude and longitude.
  const terrain::AreaUnits units = geographic ? terrain::trueAreaUnits(g) : terrain::AreaUnits{};
  HeldTiles<int32_t> ad8;
  HeldTiles<uint64_t> trueUnits;
  {
    // Kept inside these braces so that the inflows are freed before the pass over true areas makes
    // its own.
    const auto inflows = d8Inflows(ranks, at, p, {});
    makeEntries(at, ad8);
    eachTile(at, [&](size_t, size_t t) {
      const auto a = terrain::d8TileArea(at.tiling, t, p.at(t), inflows.at(t));
      // ad8 and trueUnits have no halo: cell (c, r) is at c * nrows + r, while z and p are read
      // through HaloIndex. Mixing the two compiles and reads the wrong cell.
      ad8.at(t).assign(a.begin(), a.end());
    });
  }
  // The same solve over the same directions, with the rows' area units as weights instead of one a
  // cell.
  if (geographic) {
    const auto inflows = d8Inflows(ranks, at, p, units.perRow);
    makeEntries(at, trueUnits);
    eachTile(at, [&](size_t, size_t t) {
      const auto u = terrain::d8TileUnits(at.tiling, t, p.at(t), units.perRow, inflows.at(t));
      trueUnits.at(t).assign(u.begin(), u.end());
    });
  }

  // The outlet: each tile's candidate, the best of all.
  terrain::NetworkRequest request;
  request.given = given;
  request.byArea = byArea;
  request.givenText = base.areaText;
  request.snapText = base.snapText;
  terrain::OutletCandidate best;
  try {
    if (base.outletGiven) {
      const double x = outletAt[0], y = outletAt[1];
      const std::string point = "(" + base.outletText[0] + ", " + base.outletText[1] + ")";
      // The west and north edges belong to the DEM, the east and south edges do not, so a point on
      // a shared cell edge falls into one cell. With x from 0 to 100, 0 is taken and 100 is
      // refused.
      if (!(x >= g.bndbox[0] && x < g.bndbox[2] && y > g.bndbox[1] && y <= g.bndbox[3]))
        throw Fatal(kTool + ": the outlet " + point + " lies outside the DEM '" + dem + "'");
      for (const size_t t : at.mine)
        best = terrain::better(best, terrain::snapCandidate(g, at.tiling.box(t), ad8.at(t), x, y, snap));
      // best was folded over this rank's tiles; now it is folded over all ranks. Every rank goes
      // through the same list and so settles on the same outlet without a broadcast. An index
      // below 0 means that no tile had a candidate.
      for (const auto& c : allOf(ranks, best)) best = terrain::better(best, c);
      if (best.index < 0)
        throw Fatal(kTool + ": no cell with data inside the outermost ring of '" + dem + "' lies within " +
                    base.snapText + " cells of the outlet " + point);
    } else {
      for (const size_t t : at.mine) {
        std::vector<uint64_t> keys;
        // The largest basin is judged by true area in latitude and longitude and by cell count
        // otherwise. Negative counts are raised to 0 before the cast, since -1 as a uint64_t would
        // be the greatest key of all.
        if (geographic)
          keys = trueUnits.at(t);
        else
          for (const int32_t a : ad8.at(t)) keys.push_back(static_cast<uint64_t>(std::max(0, a)));
        best = terrain::better(best, terrain::largestOutletCandidate(g, at.tiling.box(t), p.at(t), keys));
      }
      for (const auto& c : allOf(ranks, best)) best = terrain::better(best, c);
      if (best.index < 0)
        throw Fatal(kTool + ": the DEM '" + dem + "' has no cell with data inside its outermost ring of cells");
    }
  } catch (const Fatal& stop) {
    stopTogether(ranks, stop);
  }
  const int64_t outlet = best.index;

  // The network on rank 0 from every tile's channel cells.
  const terrain::ChannelRule rule{terrain::thresholdCells(g, request, geographic), geographic,
                                  geographic && byArea, units.unit};
  // Filled on rank 0 only. The others keep it empty and return at `if (!root)`, before anything
  // reads it.
  terrain::Network net;
  {
    std::vector<terrain::ChannelCell> channel;
    for (const size_t t : at.mine) {
      const TileBox b = at.tiling.box(t);
      const HaloIndex h{b};
      for (int32_t c = 0; c < b.ncols; ++c)
        for (int32_t r = 0; r < b.nrows; ++r) {
          // One cell in two layouts: k for the tiles without a halo, h.at for p and z. In a tile
          // of 100 rows, column 2 and row 5 give k = 205.
          const size_t k = static_cast<size_t>(c) * static_cast<size_t>(b.nrows) + static_cast<size_t>(r);
          const uint64_t i = g.index(b.col0 + c, b.row0 + r);
          const int16_t code = p.at(t)[h.at(c, r)];
          const uint64_t u = geographic ? trueUnits.at(t)[k] : 0;
          // The outlet's cell goes in even when it is below the threshold, so that buildNetwork
          // has the cell it is asked to start from. A negative code leaves a cell out in any case.
          if (code >= 0 && (static_cast<int64_t>(i) == outlet || terrain::isChannelCell(ad8.at(t)[k], u, rule)))
            channel.push_back(terrain::ChannelCell{i, code, ad8.at(t)[k], u, z.at(t)[h.at(c, r)]});
        }
    }
    const std::vector<Bytes> parts = ranks.gather(toBytes<terrain::ChannelCell>(channel), 0);
    if (root) {
      // Rank 0's own cells come back among the gathered parts, so the list is emptied before they
      // are added.
      channel.clear();
      for (const Bytes& b : parts) {
        const auto some = fromBytes<terrain::ChannelCell>(b);
        channel.insert(channel.end(), some.begin(), some.end());
      }
      // The cells arrive rank by rank and tile by tile. Sorted by their index in the whole grid
      // they no longer depend on the tiling, so the network does not change with -tile or the
      // number of ranks.
      std::sort(channel.begin(), channel.end(),
                [](const terrain::ChannelCell& a, const terrain::ChannelCell& b) { return a.index < b.index; });
      net = terrain::buildNetwork(g, channel, rule, outlet, ctx);
      // Only rank 0 can know this, so it throws alone; the other ranks have gone on to the
      // exchanges of basinOfOutlet and are ended from there.
      if (net.links.empty()) {
        const double threshold = rule.threshold;
        const std::string what =
            byArea && geographic ? "channel area of " + base.areaText + " square metres"
            : byArea ? "channel area of " + base.areaText + " map units squared, " + shortNumber(threshold) + " cells"
                     : "channel threshold of " + shortNumber(threshold) + " cells";
        throw Fatal(kTool + ": no basin of '" + dem + "' reaches the " + what + " (the " +
                    (base.outletGiven ? "outlet" : "largest") + " drains " + std::to_string(net.basinCells) + ")");
      }
    }
  }
  trueUnits.clear();

  // Worked out with or without -clip: the mask serves only the clipping, but the count of edge
  // cells goes into the record and the warnings.
  const TiledBasin basin = basinOfOutlet(ranks, at, p, outlet);
  const int64_t edge = basin.edge;
  // -clip: the cells outside the basin without area and slope.
  auto clip = [&]<class T>(size_t t, std::vector<T>& v) {
    // v must be a tile without its halo, since the mask is indexed by the same k.
    if (!base.clip) return;
    for (size_t k = 0; k < v.size(); ++k)
      if (!basin.mask.at(t)[k]) v[k] = static_cast<T>(terrain::kNoData);
  };

  // The grids in demnet's order, each freed once written.
  GridGeometry out = g;
  out.nodata = terrain::kNoData;
  // p is still in its halo layout, hence HaloIndex here; the area and slope grids below are read
  // as c * nrows + r.
  writeBands<int16_t>(ranks, at, io, pName, out, rangeOver(ranks, p, out.nodata), [&](size_t t, int32_t c, int32_t r) {
    return p.at(t)[HaloIndex{at.tiling.box(t)}.at(c, r)];
  });
  {
    // A float holds every whole number up to 2^24 = 16777216 exactly, so smaller counts can be
    // written as floats. The greatest count is taken after clipping and over all ranks: each must
    // choose the same branch below, because writeBands exchanges values of that branch's type.
    int32_t largest = std::numeric_limits<int32_t>::min();
    for (const size_t t : at.mine) {
      clip(t, ad8.at(t));
      for (const int32_t a : ad8.at(t)) largest = std::max(largest, a);
    }
    for (const int32_t a : allOf(ranks, largest)) largest = std::max(largest, a);
    auto cell = [&](size_t t, int32_t c, int32_t r) {
      return ad8.at(t)[static_cast<size_t>(c) * static_cast<size_t>(at.tiling.box(t).nrows) + static_cast<size_t>(r)];
    };
    // demnet's areaAsFloat on the clipped grid.
    if (g.filetype != GRID_ASCII && largest < (int32_t{1} << 24))
      writeBands<float>(ranks, at, io, ad8Name, out, {0, -1},
                        [&](size_t t, int32_t c, int32_t r) { return static_cast<float>(cell(t, c, r)); });
    else
      writeBands<int32_t>(ranks, at, io, ad8Name, out, rangeOver(ranks, ad8, out.nodata), cell);
    ad8.clear();
  }
  {
    HeldTiles<float> sd8;
    makeEntries(at, sd8);
    eachTile(at, [&](size_t, size_t t) {
      // tileSlopes works in the halo layout. ownCells then strips the ring, which has to happen
      // before clip.
      std::vector<float> s(z.at(t).size(), 0);
      terrain::tileSlopes(g, at.tiling.box(t), z.at(t), p.at(t), s);
      sd8.at(t) = ownCells<float>(at.tiling.box(t), s);
      clip(t, sd8.at(t));
    });
    writeBands<float>(ranks, at, io, sd8Name, out, {0, -1}, [&](size_t t, int32_t c, int32_t r) {
      return sd8.at(t)[static_cast<size_t>(c) * static_cast<size_t>(at.tiling.box(t).nrows) + static_cast<size_t>(r)];
    });
  }

  // D-infinity: the flow per tile, one ring of it exchanged, the area in
  // rounds of finished border areas.
  std::map<size_t, terrain::DinfTileAccumulation> accumulation;
  {
    std::map<size_t, terrain::DinfFlow> flow;
    HeldTiles<int8_t> first, second;
    HeldTiles<float> share;
    HeldTiles<float> slp;
    for (auto* held : {&first, &second}) makeEntries(at, *held);
    for (auto* held : {&share, &slp}) makeEntries(at, *held);
    makeEntries(at, flow);
    eachTile(at, [&](size_t, size_t t) {
      terrain::DinfFlow& f = flow.at(t);
      terrain::tileDinfFlow(g, at.tiling.box(t), z.at(t), p.at(t), f);
      // These three parts of the flow are copied into HeldTiles, the form exchangeHalos takes, and
      // copied back into the flow once their halos are filled.
      first.at(t).assign(f.first.begin(), f.first.end());
      second.at(t).assign(f.second.begin(), f.second.end());
      share.at(t).assign(f.share.begin(), f.share.end());
      slp.at(t) = ownCells<float>(at.tiling.box(t), f.slope);
      clip(t, slp.at(t));
    });
    // The last readers of elevations and directions are done, so both are freed before the
    // exchanges and the accumulation take more memory.
    z.clear();
    p.clear();
    exchangeHalos(ranks, at, first);
    exchangeHalos(ranks, at, second);
    exchangeHalos(ranks, at, share);
    writeBands<float>(ranks, at, io, slpName, out, {0, -1}, [&](size_t t, int32_t c, int32_t r) {
      return slp.at(t)[static_cast<size_t>(c) * static_cast<size_t>(at.tiling.box(t).nrows) + static_cast<size_t>(r)];
    });
    // One tile after another and not on the threads, since the loop changes the maps. Each tile's
    // pieces are erased as soon as its accumulation has them, so two full copies of all tiles are
    // never held for long.
    for (const size_t t : at.mine) {
      terrain::DinfFlow& f = flow.at(t);
      std::copy(first.at(t).begin(), first.at(t).end(), f.first.begin());
      std::copy(second.at(t).begin(), second.at(t).end(), f.second.begin());
      std::copy(share.at(t).begin(), share.at(t).end(), f.share.begin());
      // The slope grid is already written from slp, so this copy is dropped before the flow moves
      // into the accumulation.
      f.slope = terrain::Cells<float>();
      first.erase(t);
      second.erase(t);
      share.erase(t);
      // f is moved from here, which is why the tile's flow entry is erased right after.
      accumulation.try_emplace(t, g, metric, at.tiling, t, std::move(f));
      flow.erase(t);
    }
  }
  dinfRounds(ranks, at, accumulation);
  {
    HeldTiles<float> sca;
    makeEntries(at, sca);
    eachTile(at, [&](size_t, size_t t) {
      // Asked for only after dinfRounds: until no border area is on its way, a tile may still lack
      // flow from its neighbours.
      const terrain::Cells<float> s = accumulation.at(t).specificArea();
      sca.at(t).assign(s.begin(), s.end());
      clip(t, sca.at(t));
    });
    // Everything needed is now in sca, so the accumulations are freed before the grid is written.
    accumulation.clear();
    writeBands<float>(ranks, at, io, scaName, out, {0, -1}, [&](size_t t, int32_t c, int32_t r) {
      return sca.at(t)[static_cast<size_t>(c) * static_cast<size_t>(at.tiling.box(t).nrows) + static_cast<size_t>(r)];
    });
  }
  // The exchanges between the ranks end here. What follows runs on rank 0 alone and must not call
  // one, as no other rank would answer.
  if (!root) return;

  demnet::writeNetwork(terrain::networkText(net, ctx), treeName, coordName);
  // Empty when the DEM has no coordinate system; below, that also keeps the .prj out of the record
  // and out of the lines on the console.
  const std::string crsName = g.crs.empty() ? std::string() : prjName;
  if (!crsName.empty()) writeCrsFile(crsName, g.crs);

  const size_t outletCell = static_cast<size_t>(net.outlet);
  // Both warnings are worded once and used twice, in the record and on the console, so the two
  // cannot differ.
  const std::string edgeWarning = "the basin of the outlet touches the edge of the data at " + std::to_string(edge) +
                                  " cells: its area and the figures drawn from it may be incomplete";
  const std::string capacityWarning = "the network programs read at most " + std::to_string(MAX_LINKS) + " links and " +
                                      std::to_string(MAX_POINTS) + " points; raise the threshold";
  // Going over the limits only warns: the grids and the network are written all the same.
  const bool overCapacity =
      net.links.size() > static_cast<size_t>(MAX_LINKS) || net.points.size() > static_cast<size_t>(MAX_POINTS);
  {
    const char* areaUnit = geographic ? "m2" : "map units squared";
    RecordJson& s = record.settings;
    s["dem"] = dem;
    s["prefix"] = prefix;
    // One of these two is a number and the other null, so a reader of the record can tell which
    // way the threshold was given.
    s["threshold_cells"] = byArea ? RecordJson(nullptr) : RecordJson(given);
    s["area"] = byArea ? RecordJson(given) : RecordJson(nullptr);
    s["outlet"] = base.outletGiven ? RecordJson::array({outletAt[0], outletAt[1]}) : RecordJson(nullptr);
    s["snap_cells"] = snap;
    s["fill"] = "level";
    s["clip"] = base.clip;
    s["ranks"] = ranks.size();
    s["tile"] = RecordJson::array({at.tiling.tileCols, at.tiling.tileRows});
    RecordJson& r = record.results;
    r["grid"] = {{"ncols", g.ncols}, {"nrows", g.nrows}, {"cells_with_data", surface.withData},
                 {"cellsize", g.cellsize}, {"geographic", geographic}};
    // links[0] is there because a network without links was refused above. The end point of link 0
    // supplies the outlet's position and area in the record.
    const PointRecord& end = net.points[static_cast<size_t>(net.links[0].endPoint)];
    r["basin"] = {{"outlet_column", g.column(outletCell)}, {"outlet_row", g.row(outletCell)}, {"outlet_x", end.x},
                  {"outlet_y", end.y}, {"cells", net.basinCells}, {"area", end.area}, {"edge_cells", edge},
                  {"complete", edge == 0}};
    r["network"] = {{"links", net.links.size()}, {"sources", net.sources}, {"points", net.points.size()},
                    {"outlet_order", net.links[0].order}};
    record.units = {{"threshold_cells", "cells"}, {"area", areaUnit}, {"outlet", "map units"},
                    {"snap_cells", "cells"}, {"tile", "cells"}, {"cellsize", geographic ? "degrees" : "map units"},
                    {"outlet_x", "map units"}, {"outlet_y", "map units"}, {"cells", "cells"},
                    {"edge_cells", "cells"}, {"cells_with_data", "cells"}};
    record.inputs = {dem};
    record.outputs = {pName, ad8Name, sd8Name, scaName, slpName, treeName, coordName};
    if (!crsName.empty()) record.outputs.push_back(crsName);
    record.crs = g.crs;
    if (overCapacity) record.warnings.push_back(capacityWarning);
    if (edge > 0) record.warnings.push_back(edgeWarning);
  }
  // Comes after every file that the record names.
  writeRunRecord(recordName, record);
  console << "DEM " << dem << ": " << g.ncols << " x " << g.nrows << " cells, " << surface.withData << " with data\n";
  if (geographic)
    console << "Latitude and longitude: lengths, slopes and areas in metres on the ellipsoid of the DEM's datum\n";
  console << "Outlet at column " << g.column(outletCell) << ", row " << g.row(outletCell) << ", draining "
          << net.basinCells << " cells\n";
  console << "Channel network: " << net.links.size() << " links, " << net.sources << " sources, " << net.points.size()
          << " points, outlet order " << net.links[0].order << "\n";
  if (net.links[0].startPoint == net.links[0].endPoint)
    console << "Note: the outlet cell is itself a junction, so link 0 has a single point and wenlode gives it no "
               "subbasin of its own; another threshold moves the junction\n";
  if (overCapacity) console << "Warning: " << capacityWarning << "\n";
  if (base.clip) console << "Area and slope grids without data outside the outlet's " << net.basinCells << " cells\n";
  if (edge > 0) console << "Warning: " << edgeWarning << "\n";
  for (const std::string* name : {&pName, &ad8Name, &sd8Name, &scaName, &slpName, &treeName, &coordName})
    console << "Wrote " << *name << "\n";
  if (!crsName.empty()) console << "Wrote " << crsName << "\n";
  console << "Wrote " << recordName << "\n";
}

}  // namespace ct::demnet_mpi

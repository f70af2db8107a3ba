// A raster layer in memory that can be told to fail at each step, and that
// logs the calls made to it.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/gridio/gridio.h"

namespace ct::test {

// Cells lie row after row from the north: cell (r, c) is element r * cols + c, so in a grid of 3
// columns cell (1, 2) is element 5. One vector of 32-bit patterns serves both cell types. The
// accessors don't look at cellType, so the caller picks the one that matches.
struct FakeGrid {
  int cellType = 1;  // 1 integer, 2 float
  double cellSize = 1;
  double box[4] = {0, 0, 0, 0};
  int cols = 0, rows = 0;
  std::vector<uint32_t> cells;  // row-major bit patterns
  // Copies the bits rather than converting the number: the pattern 0x3F800000 comes back as 1.0f,
  // where a cast would give 1065353216.
  float floatAt(int r, int c) const {
    float v;
    std::memcpy(&v, &cells[size_t(r) * cols + c], 4);
    return v;
  }
  // Negative cells survive the unsigned storage: the pattern 0xFFFFFFFF comes back as -1.
  int32_t intAt(int r, int c) const { return static_cast<int32_t>(cells[size_t(r) * cols + c]); }

  // A grid of cols x rows cells of cellSize with the outer edges box and no
  // cells yet.
  static FakeGrid sized(int cellType, int cols, int rows, double cellSize, const double (&box)[4]) {
    // The caller must give cells cols * rows elements before a row is read, since GetWindowRow
    // copies straight out of the vector.
    FakeGrid g;
    g.cellType = cellType;
    g.cellSize = cellSize;
    g.cols = cols;
    g.rows = rows;
    std::memcpy(g.box, box, sizeof box);
    return g;
  }
};

class FakeGridIO final : public GridIO {
 public:
  static constexpr float kMissingFloat = -3.4028235e38f;

  // Keyed by name. A layer number leads here through its name, so a grid stays readable by the
  // test after its layer is closed.
  std::map<std::string, FakeGrid> grids;
  std::vector<std::string> log;
  bool failSetup = false, failOpen = false, failBounds = false, failWindow = false, failCreate = false,
       failRename = false, failClose = false;
  // The row at which the transfer fails. Rows count from 0, so -1 matches none. The row calls are
  // not logged.
  int failGetRow = -1, failPutRow = -1;
  std::string refusal;  // given as the reason of every refused open

  // The comma operator logs the call first and then yields the result, so a call that fails is in
  // the log too.
  int GridIOSetup() override { return note("GridIOSetup"), failSetup ? -1 : 0; }
  int GridIOExit() override { return note("GridIOExit"), 0; }
  int CellLayerOpen(const char* name, int mode, int access, int* cellType, double* cellSize) override {
    note("CellLayerOpen " + std::string(name) + " " + std::to_string(mode) + " " + std::to_string(access));
    auto it = grids.find(name);
    // A name not in the map is refused just as with failOpen, and cellType and cellSize are left
    // untouched.
    if (failOpen || it == grids.end()) return -1;
    *cellType = it->second.cellType;
    *cellSize = it->second.cellSize;
    return open(name, false);
  }
  int CellLayerCreate(const char* name, int mode, int access, int cellType, double cellSize,
                      const double box[4]) override {
    note("CellLayerCreate " + std::string(name) + " " + std::to_string(mode) + " " + std::to_string(access) + " " +
         std::to_string(cellType));
    if (failCreate) return -1;
    FakeGrid g;
    g.cellType = cellType;
    g.cellSize = cellSize;
    std::memcpy(g.box, box, sizeof g.box);
    // Adding 0.5 before the cast rounds to the nearest count: a box 30 wide with cells of 10 gives
    // 3.5, cut to 3. Without it a quotient just below 3 would lose a column.
    g.cols = static_cast<int>((box[2] - box[0]) / cellSize + 0.5);
    g.rows = static_cast<int>((box[3] - box[1]) / cellSize + 0.5);
    // PutWindowRow copies into existing elements, so all rows must be there from the start. A row
    // never written reads as 0.
    g.cells.assign(size_t(g.cols) * g.rows, 0);
    // Replaces a grid already stored under this name.
    grids[name] = g;
    return open(name, true);
  }
  int CellLyrClose(int layer) override {
    note("CellLyrClose " + std::to_string(layer));
    // The entry in layers_ stays, so later layers keep their numbers and a closed number is not
    // given out again.
    return failClose ? -1 : 0;
  }
  int CellLyrExists(const char* name) override { return note("CellLyrExists " + std::string(name)), grids.count(name) ? 1 : 0; }
  int CellLyrDelete(const char* name) override { return note("CellLyrDelete " + std::string(name)), erase(name); }
  int GridDelete(const char* name) override { return note("GridDelete " + std::string(name)), erase(name); }
  int GridRename(const char* from, const char* to) override {
    note("GridRename " + std::string(from) + " " + to);
    auto it = grids.find(from);
    if (failRename || it == grids.end()) return -1;
    // A grid already under the new name is replaced. Layers opened under the old name no longer
    // find theirs.
    grids[to] = it->second;
    grids.erase(from);
    return 0;
  }
  int BndCellRead(const char* name, double box[4]) override {
    note("BndCellRead " + std::string(name));
    auto it = grids.find(name);
    if (failBounds || it == grids.end()) return -1;
    // The size is taken from the member, because the parameter box is only a pointer and its
    // sizeof would be that of an address.
    std::memcpy(box, it->second.box, sizeof it->second.box);
    return 0;
  }
  int AccessWindowSet(const double box[4], double cellSize, double adjusted[4]) override {
    note("AccessWindowSet");
    if (failWindow) return -1;
    // The window size comes from the box alone. The row calls go by the width of the layer's own
    // grid instead, so the two agree only when the window covers that grid.
    windowCols = static_cast<int>((box[2] - box[0]) / cellSize + 0.5);
    windowRows = static_cast<int>((box[3] - box[1]) / cellSize + 0.5);
    std::memcpy(adjusted, box, 4 * sizeof(double));
    return 0;
  }
  // The chained assignment yields 0, which is also the status returned.
  int AccessWindowClear() override { return note("AccessWindowClear"), windowCols = windowRows = 0; }
  int WindowRows() override { return windowRows; }
  int WindowCols() override { return windowCols; }
  int GetWindowRow(int layer, int row, void* buffer) override {
    if (row == failGetRow) return -1;
    // Both lookups use at, so an unknown layer number or a grid deleted meanwhile throws instead
    // of returning a status. The buffer must hold cols values of 4 bytes.
    const FakeGrid& g = grids.at(layers_.at(size_t(layer)));
    std::memcpy(buffer, &g.cells[size_t(row) * g.cols], size_t(g.cols) * 4);
    return 0;
  }
  int PutWindowRow(int layer, int row, const void* buffer) override {
    if (row == failPutRow) return -1;
    FakeGrid& g = grids.at(layers_.at(size_t(layer)));
    std::memcpy(&g.cells[size_t(row) * g.cols], buffer, size_t(g.cols) * 4);
    return 0;
  }
  int GetMissingFloat(float* value) override { return *value = kMissingFloat, 0; }

  int windowCols = 0, windowRows = 0;

 private:
  // No text means null, not an empty string. The pointer is into refusal and holds until that
  // string changes.
  const char* LayerRefusal() override { return refusal.empty() ? nullptr : refusal.c_str(); }

  void note(const std::string& call) { log.push_back(call); }
  // The layer number is the index of the name in layers_: the first open gives 0, and opening the
  // same name again gives a new number.
  int open(const std::string& name, bool) {
    layers_.push_back(name);
    return static_cast<int>(layers_.size()) - 1;
  }
  int erase(const char* name) { return grids.erase(name) ? 0 : -1; }
  std::vector<std::string> layers_;
};

}  // namespace ct::test

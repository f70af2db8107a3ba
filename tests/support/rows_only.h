// A raster layer with its row calls only: the block path of the layer it
// forwards to stays unused, as gridread and gridwrite used every layer
// before there was one. Tests and benchmarks set it against the block path.
#pragma once

#include "platform/gridio/gridio.h"

namespace ct::test {

class RowsOnly final : public GridIO {
 public:
  explicit RowsOnly(GridIO& io) : io_(io) {}
  int GridIOSetup() override { return io_.GridIOSetup(); }
  int GridIOExit() override { return io_.GridIOExit(); }
  int CellLayerOpen(const char* n, int m, int a, int* t, double* s) override { return io_.CellLayerOpen(n, m, a, t, s); }
  int CellLayerCreate(const char* n, int m, int a, int t, double s, const double b[4]) override {
    return io_.CellLayerCreate(n, m, a, t, s, b);
  }
  int CellLyrClose(int l) override { return io_.CellLyrClose(l); }
  int CellLyrExists(const char* n) override { return io_.CellLyrExists(n); }
  int CellLyrDelete(const char* n) override { return io_.CellLyrDelete(n); }
  int GridDelete(const char* n) override { return io_.GridDelete(n); }
  int GridRename(const char* f, const char* t) override { return io_.GridRename(f, t); }
  int BndCellRead(const char* n, double b[4]) override { return io_.BndCellRead(n, b); }
  int AccessWindowSet(const double b[4], double s, double a[4]) override { return io_.AccessWindowSet(b, s, a); }
  int AccessWindowClear() override { return io_.AccessWindowClear(); }
  int WindowRows() override { return io_.WindowRows(); }
  int WindowCols() override { return io_.WindowCols(); }
  int GetWindowRow(int l, int r, void* b) override { return io_.GetWindowRow(l, r, b); }
  int PutWindowRow(int l, int r, const void* b) override { return io_.PutWindowRow(l, r, b); }
  int GetMissingFloat(float* v) override { return io_.GetMissingFloat(v); }
  const char* LayerRefusal() override { return io_.LayerRefusal(); }

 private:
  GridIO& io_;
};

}  // namespace ct::test

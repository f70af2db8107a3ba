// One GeoTIFF read or copy per process, for whole-process timing of the
// raster plug-in against GDAL itself:
//   bench_raster read ours|rows FILE float|short
//   bench_raster copy ours|rows IN OUT float|short
//   bench_raster_gdal read gdal FILE float|short
// "ours" is gridread (and gridwrite) through the plug-in beside the program
// with its block path; "rows" the same layer through its row calls only, the
// way the grid module used it before. "gdal" opens the file with GDAL and
// reads the whole band with one RasterIO. A copy is set against gdal_translate
// with the plug-in's creation options, whole process against whole process.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef CT_BENCH_GDAL
#include <gdal.h>
#else
#include "grid/grid.h"
#include "platform/gridio/gridio.h"
#include "tests/support/rows_only.h"
#endif

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: bench_raster read ours|rows FILE float|short | copy ours|rows IN OUT float|short\n"
               "       bench_raster_gdal read gdal FILE float|short\n");
  return 2;
}

#ifndef CT_BENCH_GDAL
template <class T>
int run(const std::string& op, ct::GridIO& io, char** argv) {
  const ct::Grid<T> g = ct::readGrid<T>(argv[3], io);
  if (op == "copy") {
    std::remove(argv[4]);
    ct::writeGrid(argv[4], g, io);
  }
  std::printf("%s %d x %d cells\n", op.c_str(), g.ncols(), g.nrows());
  return 0;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) return usage();
  const std::string op = argv[1], who = argv[2], kind = argv[argc - 1];
  if ((kind != "float" && kind != "short") || (op == "read" && argc != 5) || (op == "copy" && argc != 6))
    return usage();
#ifdef CT_BENCH_GDAL
  if (op != "read" || who != "gdal") return usage();
  GDALAllRegister();
  GDALDatasetH ds = GDALOpenEx(argv[3], GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) return 1;
  const int nx = GDALGetRasterXSize(ds), ny = GDALGetRasterYSize(ds);
  const GDALDataType type = kind == "float" ? GDT_Float32 : GDT_Int16;
  std::vector<char> cells(size_t(nx) * size_t(ny) * size_t(GDALGetDataTypeSizeBytes(type)));
  const bool ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, nx, ny, cells.data(), nx, ny, type, 0, 0) ==
                  CE_None;
  GDALClose(ds);
  std::printf("read %d x %d cells\n", nx, ny);
  return ok ? 0 : 1;
#else
  if (who != "ours" && who != "rows") return usage();
  ct::test::RowsOnly rows(ct::systemGridIO());
  ct::GridIO& io = who == "rows" ? static_cast<ct::GridIO&>(rows) : ct::systemGridIO();
  try {
    return kind == "float" ? run<float>(op, io, argv) : run<int16_t>(op, io, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
#endif
}

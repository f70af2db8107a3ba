// One ASCII grid read or write per process, for whole-process timing:
//   bench_gridio read ours|bytes FILE float|short
//   bench_gridio write ours IN OUT float|short
//   bench_gridio_gdal read gdal FILE float|short
//   bench_gridio_gdal write gdal IN OUT float|short
// "read" reads the whole grid (ours: gridread; gdal: the AAIGrid driver and
// one RasterIO of the whole band; bytes: the file in 1 MiB blocks, the limit
// of any reader). "write" first reads IN with gridread, untimed, then writes
// it to OUT (ours: gridwrite; gdal: CreateCopy from a MEM dataset holding the
// same cells, with the six significant digits of "%g" so that both write the
// same text) and prints "seconds=" for the write alone: the loading of the
// input is not part of what is compared.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#ifdef CT_BENCH_GDAL
#include <cpl_string.h>
#include <gdal.h>
#endif

#include "grid/grid.h"

namespace {

struct Grid {
  void** m = nullptr;
  int nx = 0, ny = 0, filetype = 0;
  float dx = 0, dy = 0, nodata = 0;
  double box[4] = {0, 0, 0, 0};
  double cellsize = 0;
};

int datatypeOf(const char* name) {
  if (std::strcmp(name, "float") == 0) return GRID_FLOAT;
  if (std::strcmp(name, "short") == 0) return GRID_SHORT;
  return -1;
}

bool readOurs(const char* file, int datatype, Grid& g) {
  return gridread(file, &g.m, datatype, &g.nx, &g.ny, &g.dx, &g.dy, g.box, &g.cellsize, &g.nodata, &g.filetype) == 0;
}

#ifndef CT_BENCH_GDAL
long readBytes(const char* file) {
  std::FILE* f = std::fopen(file, "rb");
  if (!f) return -1;
  std::vector<char> buffer(size_t{1} << 20);
  long total = 0;
  for (size_t got; (got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0;) total += static_cast<long>(got);
  std::fclose(f);
  return total;
}
#endif

#ifdef CT_BENCH_GDAL
bool readGdal(const char* file, int datatype) {
  GDALDatasetH ds = GDALOpenEx(file, GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (!ds) return false;
  const int nx = GDALGetRasterXSize(ds), ny = GDALGetRasterYSize(ds);
  const GDALDataType type = datatype == GRID_FLOAT ? GDT_Float32 : GDT_Int16;
  std::vector<char> cells(size_t(nx) * size_t(ny) * size_t(GDALGetDataTypeSizeBytes(type)));
  const bool ok = GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, nx, ny, cells.data(), nx, ny, type, 0, 0) ==
                  CE_None;
  GDALClose(ds);
  return ok;
}

// The cells of g in a MEM dataset (column c of the matrix is column c of the
// band), then the timed CreateCopy.
bool writeGdal(const Grid& g, int datatype, const char* out, double& seconds) {
  const GDALDataType type = datatype == GRID_FLOAT ? GDT_Float32 : GDT_Int16;
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", g.nx, g.ny, 1, type, nullptr);
  if (!mem) return false;
  double t[6] = {g.box[0], g.cellsize, 0, g.box[3], 0, -g.cellsize};
  GDALSetGeoTransform(mem, t);
  GDALRasterBandH band = GDALGetRasterBand(mem, 1);
  GDALSetRasterNoDataValue(band, g.nodata);
  for (int c = 0; c < g.nx; ++c)
    if (GDALRasterIO(band, GF_Write, c, 0, 1, g.ny, g.m[c], 1, g.ny, type, 0, 0) != CE_None) return false;
  char** options = datatype == GRID_FLOAT ? CSLSetNameValue(nullptr, "SIGNIFICANT_DIGITS", "6") : nullptr;
  const auto t0 = std::chrono::steady_clock::now();
  GDALDatasetH ds = GDALCreateCopy(GDALGetDriverByName("AAIGrid"), out, mem, FALSE, options, nullptr, nullptr);
  if (ds) GDALClose(ds);
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  CSLDestroy(options);
  GDALClose(mem);
  return ds != nullptr;
}
#endif

int usage() {
#ifdef CT_BENCH_GDAL
  std::fprintf(stderr, "usage: bench_gridio_gdal read gdal FILE float|short | write gdal IN OUT float|short\n");
#else
  std::fprintf(stderr, "usage: bench_gridio read ours|bytes FILE float|short | write ours IN OUT float|short\n");
#endif
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) return usage();
  const std::string op = argv[1], who = argv[2];
  const int datatype = datatypeOf(argv[argc - 1]);
  if (datatype < 0 || (op == "read" && argc != 5) || (op == "write" && argc != 6)) return usage();
#ifdef CT_BENCH_GDAL
  GDALAllRegister();
  if (op == "read" && who == "gdal") {
    if (!readGdal(argv[3], datatype)) return 1;
    std::printf("read %s\n", argv[3]);
    return 0;
  }
#else
  if (op == "read" && who == "ours") {
    Grid g;
    if (!readOurs(argv[3], datatype, g)) return 1;
    std::printf("read %d x %d cells\n", g.nx, g.ny);
    return 0;
  }
  if (op == "read" && who == "bytes") {
    const long n = readBytes(argv[3]);
    std::printf("read %ld bytes\n", n);
    return n < 0;
  }
#endif
  if (op == "write") {
    Grid g;
    if (!readOurs(argv[3], datatype, g)) return 1;
    const char* out = argv[4];
    ::unlink(out);  // both writers start from no file
    double seconds = 0;
#ifdef CT_BENCH_GDAL
    if (who != "gdal") return usage();
    if (!writeGdal(g, datatype, out, seconds)) return 1;
#else
    if (who != "ours") return usage();
    const auto t0 = std::chrono::steady_clock::now();
    const int status = gridwrite(out, g.m, datatype, g.nx, g.ny, g.dx, g.dy, g.box, g.cellsize, g.nodata, GRID_ASCII);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (status != 0) return 1;
#endif
    std::printf("seconds=%.6f\n", seconds);
    return 0;
  }
  return usage();
}

// ASCII grid reading and writing on a generated 4000 x 4000 float grid and a
// 16-bit grid: gridread/gridwrite against GDAL's ASCII grid driver (whole
// band read; CreateCopy from memory), the plain fscanf/fprintf rule and a
// bare sequential read of the file. Ratios to GDAL are printed at the end.
//   bench_grid [--size N] [benchmark options]
//   bench_grid --read FILE DATATYPE   (one gridread, for whole-process figures)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#ifdef CT_BENCH_GDAL
#include <cpl_string.h>
#include <gdal.h>
#endif

#include "grid/ascii.h"
#include "grid/grid.h"
#include "tests/support/plain_grid.h"

namespace {

// main calls prepare() once to build a float and a short matrix and write each to an ASCII file;
// the benchmarks then find matrices, files and box through input(). Readers parse those files,
// while writers put the matrices into files of their own in the same folder. registerAll() names
// each benchmark operation/program/kind, and RatioReporter stores times under those names, from
// which main works out the ratios. The folder is removed at the end.
struct Input {
  int size = 4000;
  std::string folder;
  std::string floatFile, shortFile;
  void** floats = nullptr;
  void** shorts = nullptr;
  double box[4] = {0, 0, 0, 0};
};

Input& input() {
  static Input in;
  return in;
}

// A cone with noise, elevations to two decimals (six significant digits
// when written), and the same surface rounded to 16-bit integers.
void prepare(int size) {
  Input& in = input();
  in.size = size;
  in.folder = (std::filesystem::temp_directory_path() / ("ct-bench-grid-" + std::to_string(size))).string();
  std::filesystem::create_directories(in.folder);
  in.floatFile = in.folder + "/float.asc";
  in.shortFile = in.folder + "/short.asc";
  // Both matrices are arrays of column pointers, m[c][r], and stay allocated for the writers,
  // which use them after prepare() has returned.
  in.floats = matalloc(size, size, GRID_FLOAT);
  in.shorts = matalloc(size, size, GRID_SHORT);
  // The fixed seed gives the same noise, and so the same text to parse, on each run with the same
  // library.
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> noise(-2, 2);
  for (int c = 0; c < size; ++c)
    for (int r = 0; r < size; ++r) {
      const double dx = c - size / 2.0, dy = r - size / 2.0;
      // Multiplying by 100, rounding and dividing leaves two decimals. With size 4000 the centre
      // is 1000 plus noise, and the corner at c = r = 0 is 2828.43 cells away, so 1000 - 565.69 =
      // 434.31 plus noise; both fit 16 bits.
      const float z = std::round((1000.0f - static_cast<float>(std::sqrt(dx * dx + dy * dy)) * 0.2f + noise(rng)) * 100) / 100;
      static_cast<float*>(in.floats[c])[r] = z;
      static_cast<int16_t*>(in.shorts[c])[r] = static_cast<int16_t>(std::lround(z));
    }
  // West, south, east and north edges: size 4000 gives an east edge of 500000 + 120000 = 620000.
  const double box[4] = {500000, 4000000, 500000 + 30.0 * size, 4000000 + 30.0 * size};
  std::memcpy(in.box, box, sizeof box);
  gridwrite(in.floatFile.c_str(), in.floats, GRID_FLOAT, size, size, 30, 30, in.box, 30, -9999, GRID_ASCII);
  gridwrite(in.shortFile.c_str(), in.shorts, GRID_SHORT, size, size, 30, 30, in.box, 30, -9999, GRID_ASCII);
}

const std::string& fileOf(int datatype) { return datatype == GRID_FLOAT ? input().floatFile : input().shortFile; }
void** matrixOf(int datatype) { return datatype == GRID_FLOAT ? input().floats : input().shorts; }

// Counts the bytes of the text file, not of the cells in memory, so the rates of a kind can be set
// beside read/bytes. The file must exist by now, which is why the writers call this after their
// loop.
void setBytes(benchmark::State& state, const std::string& file) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(file)));
}

void ReadOurs(benchmark::State& state, int datatype) {
  for (auto _ : state) {
    void** m = nullptr;
    int nx, ny, ft;
    float dx, dy, nodata;
    double box[4], cs;
    if (gridread(fileOf(datatype).c_str(), &m, datatype, &nx, &ny, &dx, &dy, box, &cs, &nodata, &ft) != 0)
      state.SkipWithError("gridread failed");
    benchmark::DoNotOptimize(m);
    // gridread allocates the matrix, so it is released in each iteration, and both are part of the
    // time.
    ct::freeMatrix(m);
  }
  setBytes(state, fileOf(datatype));
}

void ReadPlain(benchmark::State& state, int datatype) {
  for (auto _ : state) {
    std::FILE* fp = std::fopen(fileOf(datatype).c_str(), "r");
    char line[GRID_NAME_BUFFER];
    // Passes over the six header lines, so that plainReadValues starts at the first cell.
    for (int i = 0; i < 6; ++i) readline(fp, line);
    // The product is taken in 64 bits: a size of 50000 gives 2.5e9 cells, more than an int holds.
    const ct::test::PlainValues v = ct::test::plainReadValues(fp, datatype, int64_t{input().size} * input().size);
    std::fclose(fp);
    benchmark::DoNotOptimize(v.raw.data());
  }
  setBytes(state, fileOf(datatype));
}

// Reads in 1 MiB blocks and parses nothing, so the time is that of fetching the bytes alone.
void ReadBytes(benchmark::State& state, int datatype) {
  std::vector<char> buffer(size_t{1} << 20);
  for (auto _ : state) {
    std::FILE* fp = std::fopen(fileOf(datatype).c_str(), "r");
    size_t total = 0, got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), fp)) > 0) total += got;
    std::fclose(fp);
    benchmark::DoNotOptimize(total);
  }
  setBytes(state, fileOf(datatype));
}

void WriteOurs(benchmark::State& state, int datatype) {
  const std::string out = input().folder + "/ours.asc";
  for (auto _ : state)
    gridwrite(out.c_str(), matrixOf(datatype), datatype, input().size, input().size, 30, 30, input().box, 30, -9999,
              GRID_ASCII);
  setBytes(state, out);
}

void WritePlain(benchmark::State& state, int datatype) {
  // The fprintf rule needs row-major cells.
  const int n = input().size;
  std::vector<char> cells(size_t(n) * n * (datatype == GRID_SHORT ? 2 : 4));
  const size_t size = datatype == GRID_SHORT ? 2 : 4;
  // Turns the column matrix into packed rows before the timed loop. With n = 4000, the float at
  // column 3, row 2 goes to cell 2 * 4000 + 3 = 8003, byte 32012, and comes from byte 8 of column
  // 3.
  for (int r = 0; r < n; ++r)
    for (int c = 0; c < n; ++c)
      std::memcpy(&cells[(size_t(r) * n + c) * size], static_cast<char*>(matrixOf(datatype)[c]) + size_t(r) * size,
                  size);
  const std::string out = input().folder + "/plain.asc";
  for (auto _ : state) {
    const std::string text = ct::test::plainWriteGrid(cells.data(), datatype, n, n, 30, input().box, 30, -9999);
    std::FILE* fp = std::fopen(out.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), fp);
    std::fclose(fp);
  }
  setBytes(state, out);
}

#ifdef CT_BENCH_GDAL
void ReadGdal(benchmark::State& state, int datatype) {
  const int n = input().size;
  // Four bytes a cell is enough for both kinds; Int16 cells fill the first half.
  std::vector<char> cells(size_t(n) * n * 4);
  for (auto _ : state) {
    GDALDatasetH ds = GDALOpenEx(fileOf(datatype).c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
    if (!ds) state.SkipWithError("GDAL cannot open the grid");
    if (GDALRasterIO(GDALGetRasterBand(ds, 1), GF_Read, 0, 0, n, n, cells.data(), n, n,
                     datatype == GRID_FLOAT ? GDT_Float32 : GDT_Int16, 0, 0) != CE_None)
      state.SkipWithError("GDAL read failed");
    GDALClose(ds);
  }
  setBytes(state, fileOf(datatype));
}

// The cells are loaded into a MEM dataset first, so that the loop times only the copy from memory
// to the ASCII file.
void WriteGdal(benchmark::State& state, int datatype) {
  const int n = input().size;
  const GDALDataType type = datatype == GRID_FLOAT ? GDT_Float32 : GDT_Int16;
  GDALDatasetH mem = GDALCreate(GDALGetDriverByName("MEM"), "", n, n, 1, type, nullptr);
  // The origin is the north-west corner, box[0] and box[3], and the row step is negative because
  // rows run southward.
  double t[6] = {input().box[0], 30, 0, input().box[3], 0, -30};
  GDALSetGeoTransform(mem, t);
  GDALRasterBandH band = GDALGetRasterBand(mem, 1);
  GDALSetRasterNoDataValue(band, -9999);
  // Column c of the matrix is column c of the band.
  for (int c = 0; c < n; ++c)
    if (GDALRasterIO(band, GF_Write, c, 0, 1, n, matrixOf(datatype)[c], 1, n, type, 0, 0) != CE_None)
      state.SkipWithError("GDAL memory write failed");
  const std::string out = input().folder + "/gdal.asc";
  // Six digits match the two decimals of the elevations, as in 434.31 or 1000.25. The short grid
  // needs no option, and CSLDestroy accepts the null list.
  char** options = datatype == GRID_FLOAT ? CSLSetNameValue(nullptr, "SIGNIFICANT_DIGITS", "6") : nullptr;
  for (auto _ : state) {
    GDALDatasetH ds = GDALCreateCopy(GDALGetDriverByName("AAIGrid"), out.c_str(), mem, FALSE, options, nullptr, nullptr);
    if (!ds) state.SkipWithError("GDAL write failed");
    // Closing flushes what is still buffered, so it belongs inside the timed loop.
    GDALClose(ds);
  }
  CSLDestroy(options);
  GDALClose(mem);
  setBytes(state, out);
}
#endif

// Keeps each run's time per iteration for the ratio lines.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The key is the name given at registration, such as read/ours/float, without the suffixes for
  // iterations and real time that the console shows.
  std::map<std::string, double> seconds;
  // The adjusted time is in the run's own unit; dividing by the multiplier, 1000 for milliseconds,
  // turns 250 ms into 0.25. Failed runs are left out, so they get no ratio, but the base class
  // still prints them.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (!run.error_occurred && run.iterations > 0)
        seconds[run.run_name.function_name] = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    ConsoleReporter::ReportRuns(runs);
  }
};

void registerAll() {
  for (int datatype : {GRID_FLOAT, GRID_SHORT}) {
    const std::string kind = datatype == GRID_FLOAT ? "float" : "short";
    auto add = [&](const std::string& name, void (*fn)(benchmark::State&, int)) {
      // Two iterations are fixed instead of letting the library search for a count, as one pass
      // over a large grid is slow. Real time is used because CPU time leaves out waiting for the
      // disk.
      benchmark::RegisterBenchmark((name + "/" + kind).c_str(), fn, datatype)
          ->Unit(benchmark::kMillisecond)
          ->Iterations(2)
          ->UseRealTime();
    };
    add("read/ours", ReadOurs);
#ifdef CT_BENCH_GDAL
    add("read/gdal", ReadGdal);
#endif
    add("read/plain", ReadPlain);
    add("read/bytes", ReadBytes);
    add("write/ours", WriteOurs);
#ifdef CT_BENCH_GDAL
    add("write/gdal", WriteGdal);
#endif
    add("write/plain", WritePlain);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Handled before any benchmark setup, so the process does one gridread and little else. DATATYPE
  // is the numeric code, and the result of gridread becomes the exit status.
  if (argc == 4 && std::strcmp(argv[1], "--read") == 0) {
    void** m = nullptr;
    int nx, ny, ft;
    float dx, dy, nodata;
    double box[4], cs;
    return gridread(argv[2], &m, std::atoi(argv[3]), &nx, &ny, &dx, &dy, box, &cs, &nodata, &ft);
  }
  int size = 4000;
  std::vector<char*> args;
  // Takes --size and its value out of the arguments, since the benchmark library does not know
  // them; the rest, argv[0] included, goes on to Initialize.
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) {
      size = std::atoi(argv[++i]);
      continue;
    }
    args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
#ifdef CT_BENCH_GDAL
  GDALAllRegister();
#endif
  // Must come before the sizes are printed and the benchmarks run, as both need the two files.
  prepare(size);
  std::printf("grids of %d x %d cells in %s: float %.1f MB, short %.1f MB\n", size, size, input().folder.c_str(),
              std::filesystem::file_size(input().floatFile) / 1e6, std::filesystem::file_size(input().shortFile) / 1e6);
  registerAll();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nSpeed-up (time of the other / time of ours):\n");
  for (const char* kind : {"float", "short"})
    for (const char* op : {"read", "write"})
      for (const char* other : {"gdal", "plain"}) {
        const std::string ours = std::string(op) + "/ours/" + kind, them = std::string(op) + "/" + other + "/" + kind;
        // A name is missing when GDAL is not built in, a filter skipped the benchmark or it
        // failed. Testing with count first avoids operator[] adding a zero time. 0.9 s against 0.3
        // s of ours prints 3.00x.
        if (reporter.seconds.count(ours) && reporter.seconds.count(them))
          std::printf("  %-5s %-5s vs %-5s  %6.2fx\n", op, kind, other, reporter.seconds[them] / reporter.seconds[ours]);
      }
  std::filesystem::remove_all(input().folder);
  return 0;
}

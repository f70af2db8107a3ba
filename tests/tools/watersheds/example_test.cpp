// watersheds on the bundled example: five points (one outside the grid, one
// on cells without data, two on the trunk, one nested in the other), the
// grid against the outlet-by-outlet trace, the table, and the polygons
// burnt back onto the grid.
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "grid/grid.h"
#include "tests/support/plain_watersheds.h"
#include "tests/support/support.h"

namespace {

using ct::Grid;
using ct::GridGeometry;

const std::string kExample = CT_EXAMPLE_DIR;

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ',');) out.push_back(f);
  if (!line.empty() && line.back() == ',') out.emplace_back();
  return out;
}

struct Row {
  std::vector<std::string> f;  // id, outlet_x, outlet_y, moved_m, cells, area_km2, downstream_id, complete
};

std::vector<Row> readTable(const std::string& path) {
  std::stringstream in(ct::test::readFile(path));
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "id,outlet_x,outlet_y,moved_m,cells,area_km2,downstream_id,complete");
  std::vector<Row> rows;
  while (std::getline(in, line)) rows.push_back({split(line)});
  return rows;
}

int64_t cellAt(const GridGeometry& g, double x, double y) {
  const double c = std::floor((x - g.bndbox[0]) / g.cellsize), r = std::floor((g.bndbox[3] - y) / g.cellsize);
  if (c < 0 || r < 0 || c >= g.ncols || r >= g.nrows) return -1;
  return static_cast<int64_t>(g.index(static_cast<int32_t>(c), static_cast<int32_t>(r)));
}

TEST(WatershedsExample, FivePointsAgainstTheTraceAndThePolygons) {
  ct::test::TempDir dir;
  Grid<int16_t> p = ct::readGrid<int16_t>(kExample + "/jacksborop.asc");
  Grid<int32_t> ad8 = ct::readGrid<int32_t>(kExample + "/jacksboroad8.asc");
  const GridGeometry& g = p.geometry;
  // A block of cells without data in the north-east, far from the basins.
  for (int32_t c = 370; c < 375; ++c)
    for (int32_t r = 10; r < 15; ++r) p.at(c, r) = ad8.at(c, r) = -1;
  ct::writeGrid(dir / "jbp.asc", p);
  ct::writeGrid(dir / "jbad8.asc", ad8);
  const double west = g.bndbox[0], north = g.bndbox[3];
  // 1 and 2 a little beside the trunk (the cells of areas 34537 and 20046,
  // 2 upstream of 1), 3 outside, 4 in the middle of the block, 5 elsewhere.
  struct Given {
    double x, y;
  };
  const Given given[5] = {{734287.5 + 40, 4055662.5 - 30},
                          {738337.5 + 20, 4046287.5 + 20},
                          {700000, 4000000},
                          {west + 372.5 * 75, north - 12.5 * 75},
                          {745000, 4055000}};
  std::string csv = "id,x,y\n";
  for (int k = 0; k < 5; ++k) csv += std::to_string(k + 1) + "," + std::to_string(given[k].x) + "," + std::to_string(given[k].y) + "\n";
  ct::test::writeFile(dir / "gauges.csv", csv);

  const ct::test::RunResult run =
      ct::test::runProgram("watersheds", {"jbp.asc", "gauges.csv", "-snap", "2", "-area", "jbad8.asc"}, dir.path());
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("Warning: point 3 (700000, 4000000) lies outside the grid: no basin\n"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("Warning: point 4 (759862.5, 4067287.5) has no cell with data within 2 cells: no basin\n"),
            std::string::npos)
      << run.output;

  // The snapping rule by hand: the largest area within 2 cells of the
  // point's cell (first in column-major order among equals).
  std::vector<int64_t> outlets(5, -1);
  for (int k = 0; k < 5; ++k) {
    const int64_t at = cellAt(g, given[k].x, given[k].y);
    if (at < 0) continue;
    const int32_t c0 = g.column(static_cast<size_t>(at)), r0 = g.row(static_cast<size_t>(at));
    for (int32_t c = c0 - 2; c <= c0 + 2; ++c)
      for (int32_t r = r0 - 2; r <= r0 + 2; ++r) {
        if (c < 0 || r < 0 || c >= g.ncols || r >= g.nrows || (c - c0) * (c - c0) + (r - r0) * (r - r0) > 4) continue;
        const size_t i = g.index(c, r);
        if (ad8[i] >= 0 && (outlets[k] < 0 || ad8[i] > ad8[static_cast<size_t>(outlets[k])]))
          outlets[k] = static_cast<int64_t>(i);
      }
  }
  EXPECT_EQ(outlets[2], -1);
  EXPECT_EQ(outlets[3], -1);
  const std::vector<int16_t> codes(p.data(), p.data() + p.cells());
  const std::vector<int32_t> plain = ct::test::plainWatersheds(g, codes, outlets);

  const Grid<int32_t> written = ct::readGrid<int32_t>(dir / "jbws.asc");
  ASSERT_EQ(written.cells(), p.cells());
  EXPECT_EQ(std::vector<int32_t>(written.data(), written.data() + written.cells()), plain);
  EXPECT_TRUE(ct::test::fileExists(dir / "jbws.prj"));

  std::map<int32_t, int64_t> cells;
  for (int32_t v : plain) ++cells[v];
  const std::vector<Row> rows = readTable(dir / "jbws.csv");
  ASSERT_EQ(rows.size(), 5u);
  for (int k = 0; k < 5; ++k) {
    const std::vector<std::string>& f = rows[static_cast<size_t>(k)].f;
    ASSERT_EQ(f.size(), 8u) << k;
    EXPECT_EQ(f[0], std::to_string(k + 1));
    if (outlets[k] < 0) {
      for (size_t n = 1; n < 8; ++n) EXPECT_EQ(f[n], "") << k << " " << n;
      continue;
    }
    const size_t o = static_cast<size_t>(outlets[k]);
    const double ox = west + (g.column(o) + 0.5) * 75, oy = north - (g.row(o) + 0.5) * 75;
    EXPECT_EQ(std::stod(f[1]), ox);
    EXPECT_EQ(std::stod(f[2]), oy);
    EXPECT_NEAR(std::stod(f[3]), std::hypot(ox - given[k].x, oy - given[k].y), 1e-9);
    EXPECT_EQ(std::stoll(f[4]), cells[k + 1]);
    EXPECT_NEAR(std::stod(f[5]), static_cast<double>(cells[k + 1]) * 75 * 75 / 1e6, 1e-12);
    // The basin it drains into: the label of the cell below the outlet.
    const int code = p[o];
    const int64_t below = ct::d8Neighbour(g, o, code);
    const int32_t into = below < 0 ? 0 : plain[static_cast<size_t>(below)];
    EXPECT_EQ(f[6], into == 0 ? "" : std::to_string(into)) << k;
  }
  // The nested pair: 2 drains into 1, which leaves the grid; the two make up
  // the D8 area of 1's outlet. 1 runs along the grid's western edge.
  EXPECT_EQ(rows[1].f[6], "1");
  EXPECT_EQ(rows[0].f[6], "");
  EXPECT_EQ(cells[1] + cells[2], ad8[static_cast<size_t>(outlets[0])]);
  EXPECT_EQ(cells[2], ad8[static_cast<size_t>(outlets[1])]);
  for (int32_t b = 1; b <= 5; ++b) {
    if (outlets[static_cast<size_t>(b - 1)] < 0) continue;
    bool onWest = false;
    for (int32_t r = 0; r < g.nrows; ++r) onWest = onWest || plain[g.index(0, r)] == b;
    if (b == 1) {
      EXPECT_TRUE(onWest);
    }
    if (onWest) {
      EXPECT_EQ(rows[static_cast<size_t>(b - 1)].f[7], "false") << b;
    }
  }

  // The polygons burnt back at the cell centres give the grid again.
  GDALAllRegister();
  GDALDataset* ds = GDALDataset::Open((dir / "jbws.gpkg").c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY);
  ASSERT_NE(ds, nullptr);
  OGRLayer* layer = ds->GetLayerByName("watersheds");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetFeatureCount(), 5);
  for (auto& feature : *layer) {
    const int64_t id = feature->GetFieldAsInteger64("id");
    const bool placed = outlets[static_cast<size_t>(id - 1)] >= 0;
    EXPECT_EQ(feature->GetGeometryRef() != nullptr, placed) << id;
    EXPECT_EQ(feature->IsFieldNull(feature->GetFieldIndex("cells")), !placed) << id;
    if (placed) {
      EXPECT_EQ(feature->GetFieldAsInteger64("cells"), cells[static_cast<int32_t>(id)]);
    }
  }
  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  GDALDataset* raster = mem->Create("", g.ncols, g.nrows, 1, GDT_Int32, nullptr);
  double transform[6] = {west, 75, 0, north, 0, -75};
  raster->SetGeoTransform(transform);
  int bands[1] = {1};
  OGRLayerH layers[1] = {OGRLayer::ToHandle(layer)};
  char** options = CSLSetNameValue(nullptr, "ATTRIBUTE", "id");
  ASSERT_EQ(GDALRasterizeLayers(raster, 1, bands, 1, layers, nullptr, nullptr, nullptr, options, nullptr, nullptr),
            CE_None);
  CSLDestroy(options);
  std::vector<int32_t> burnt(static_cast<size_t>(g.ncols) * static_cast<size_t>(g.nrows));
  // Read column-major, as the grid holds its cells.
  ASSERT_EQ(raster->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, g.ncols, g.nrows, burnt.data(), g.ncols, g.nrows,
                                               GDT_Int32, static_cast<GSpacing>(sizeof(int32_t)) * g.nrows,
                                               sizeof(int32_t), nullptr),
            CE_None);
  EXPECT_EQ(burnt, plain);
  GDALClose(raster);
  GDALClose(ds);

  const std::string record = ct::test::readFile(dir / "jbwatersheds.json");
  EXPECT_NE(record.find("\"tool\": \"watersheds\""), std::string::npos);
  EXPECT_NE(record.find("jbws.gpkg"), std::string::npos);
}

}  // namespace

// netexport's files read back through GDAL's own readers: the GeoPackage bit
// for bit, the text and single-layer formats to the float they were written
// from; the coordinate system found beside the network; files replaced whole.
#include <gdal_alg.h>
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include <cmath>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "common/fatal.h"
#include "grid/grid.h"
#include "tests/support/support.h"
#include "tools/netexport/netexport.h"
#include "tools/netgen/netgen.h"

namespace {

namespace fs = std::filesystem;
using ct::netexport::Layers;

// A dataset opened through GDAL must be released with GDALClose. As unique_ptr's deleter this
// happens at scope end or on reset(), and it is not called for a null pointer.
struct Closer {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<GDALDataset, Closer>;

// Registering the drivers again on each call does no harm. A file that GDAL cannot open gives a
// null Dataset, so callers assert on it before use.
Dataset openVector(const std::string& path) {
  GDALAllRegister();
  return Dataset(static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
}

// A generated network in dir as n*.dat, with the bundled DEM's .prj as n.prj.
struct Fixture {
  ct::test::TempDir dir;
  ct::netexport::Settings settings;
  // Only a starting value, which the constructor's body replaces once the files are written.
  ct::ChannelNetwork net{ct::ChannelNetwork::Unbounded{}};
  Layers layers;
  // The network is written to files and loaded back, so the expected layers come from the same
  // input that run() reads, not from the generator's values in memory. Without withCrs no .prj is
  // put beside the network.
  explicit Fixture(const std::vector<std::string>& options = {}, bool withCrs = true) {
    ct::NetgenOptions o;
    o.seed = 11;
    o.sources = 40;
    // Asks for some links of a single point, the case where expectLine looks for a doubled vertex.
    o.singlePointShare = 0.2;
    ct::writeNetwork(ct::generateNetwork(o), dir / "n");
    if (withCrs)
      fs::copy_file(ct::test::sourceDir() + "/examples/jacksboro/jacksboro_utm16n_75m.prj", dir / "n.prj");
    std::vector<std::string> args{dir / "n"};
    args.insert(args.end(), options.begin(), options.end());
    // Going through the program's own argument parser lets a test check the default output name,
    // and makes an option such as -am reach both run() and the expected layers.
    settings = ct::netexport::parseArguments(args);
    net = ct::loadWholeNetwork(settings.linkFile, settings.coordFile);
    layers = ct::netexport::buildLayers(net, settings.link_no, settings.min_area);
  }
  // Uses the settings as they stand at the call, so a test may change outputFile first. The
  // summary is dropped, and a ct::Fatal passes through to the caller.
  void run() {
    std::ostringstream console;
    ct::netexport::run(settings, console);
  }
};

// How exactly a format keeps a float: bit for bit as a double, or (text
// formats) to the float it was written from.
enum class Exact { Double, Float };

// Widening a float to double is exact, so Double needs no tolerance. For Float the value read is
// narrowed first: 0.1f written as the text 0.1 reads back as a double that differs from the
// widened 0.1f, yet narrows to the same float.
void expectValue(double read, float written, Exact exact, const std::string& where) {
  if (exact == Exact::Double)
    EXPECT_EQ(read, static_cast<double>(written)) << where;
  else
    EXPECT_EQ(static_cast<float>(read), written) << where;
}

void expectLine(const OGRGeometry* g, const std::vector<ct::netexport::Vertex>& vertices,
                const ct::netexport::Shape& shape, Exact exact, const std::string& where) {
  ASSERT_NE(g, nullptr) << where;
  // Flattening drops the Z and M flags, so only the basic kind is compared. It must come before
  // toLineString, which casts without converting.
  ASSERT_EQ(wkbFlatten(g->getGeometryType()), wkbLineString) << where;
  const OGRLineString* line = g->toLineString();
  // A line of one point is written with the point twice.
  ASSERT_EQ(static_cast<size_t>(line->getNumPoints()), std::max<size_t>(shape.count, 2)) << where;
  for (int i = 0; i < line->getNumPoints(); ++i) {
    // The shape is a run of the layer's shared vertex array, starting at shape.first. Clamping the
    // index covers the doubled point: with a count of 1, points 0 and 1 both compare with vertex
    // 0. The count must be at least 1, or count - 1 wraps around.
    const ct::netexport::Vertex& v = vertices[shape.first + std::min<size_t>(static_cast<size_t>(i), shape.count - 1)];
    expectValue(line->getX(i), v.x, exact, where);
    expectValue(line->getY(i), v.y, exact, where);
  }
}

// Fields by position from the first one: the Shapefile cuts their names to
// ten characters, and GDAL's CSV reader shows the WKT column as a field.
int firstField(OGRLayer& layer, const char* name) {
  // The name asked for must itself fit in ten characters to be found in a Shapefile, as link_id,
  // stream_id, node_id and kind do.
  const int i = layer.GetLayerDefn()->GetFieldIndex(name);
  EXPECT_GE(i, 0) << layer.GetName() << " has no field " << name;
  return i;
}

// Features are paired with records by position, so a format must keep the order in which they were
// written. The counts are checked first, so the pairing neither runs out early nor leaves features
// unread.
void expectLayers(const Layers& l, OGRLayer& links, OGRLayer& streams, OGRLayer& nodes, Exact fields,
                  Exact geometry) {
  ASSERT_EQ(links.GetFeatureCount(), static_cast<GIntBig>(l.links.size()));
  ASSERT_EQ(streams.GetFeatureCount(), static_cast<GIntBig>(l.streams.size()));
  ASSERT_EQ(nodes.GetFeatureCount(), static_cast<GIntBig>(l.nodes.size()));
  links.ResetReading();
  for (const auto& r : l.links) {
    std::unique_ptr<OGRFeature> f(links.GetNextFeature());
    ASSERT_TRUE(f);
    const std::string where = "link " + std::to_string(r.linkId);
    // n steps through the whole row, across nine integers, six floats and four doubles, so ksn is
    // read at the first position plus 15. A field added to or moved in the layer needs the same
    // change in these lists.
    int n = firstField(links, "link_id");
    for (int32_t v : {r.linkId, r.topLink, r.downstreamLink, r.upstreamLink1, r.upstreamLink2, r.streamId,
                      r.strahler, r.magnitude, r.generation}) {
      EXPECT_EQ(f->GetFieldDefnRef(n)->GetType(), OFTInteger) << where;
      EXPECT_EQ(f->GetFieldAsInteger(n++), v) << where;
    }
    for (float v : {r.length, r.straightLength, r.drop, r.elevation, r.area, r.slope})
      expectValue(f->GetFieldAsDouble(n++), v, fields, where);
    // netstats' chi and ksn, computed in double: exact where the format keeps
    // doubles, to float's precision where it keeps less; null where none.
    for (double v : {r.ksn, r.ksnR2, r.chiTop, r.chiBottom}) {
      // NaN in the record stands for no value and must come back as null, not as a number. Each
      // branch advances n exactly once, which keeps the later fields aligned.
      if (std::isnan(v)) {
        EXPECT_FALSE(f->IsFieldSetAndNotNull(n++)) << where;
      } else if (fields == Exact::Double) {
        EXPECT_EQ(f->GetFieldAsDouble(n++), v) << where;
      } else {
        // The tolerance is relative: a value of 250 may be off by 0.00025, and a value of 0 must
        // match exactly.
        EXPECT_NEAR(f->GetFieldAsDouble(n++), v, 1e-6 * std::abs(v)) << where;
      }
    }
    expectLine(f->GetGeometryRef(), l.linkVertices, r.shape, geometry, where);
  }
  streams.ResetReading();
  for (const auto& r : l.streams) {
    std::unique_ptr<OGRFeature> f(streams.GetNextFeature());
    ASSERT_TRUE(f);
    const std::string where = "stream " + std::to_string(r.streamId);
    int n = firstField(streams, "stream_id");
    for (int32_t v : {r.streamId, r.strahler, r.downstreamStream, r.linkCount}) EXPECT_EQ(f->GetFieldAsInteger(n++), v);
    for (float v : {r.length, r.straightLength, r.drop, r.area, r.slope})
      expectValue(f->GetFieldAsDouble(n++), v, fields, where);
    expectLine(f->GetGeometryRef(), l.streamVertices, r.shape, geometry, where);
  }
  nodes.ResetReading();
  for (const auto& r : l.nodes) {
    std::unique_ptr<OGRFeature> f(nodes.GetNextFeature());
    ASSERT_TRUE(f);
    EXPECT_EQ(f->GetFieldAsInteger(firstField(nodes, "node_id")), r.nodeId);
    // The link's number is read from the field right after kind, so those two must stay
    // neighbours.
    const int n = firstField(nodes, "kind");
    EXPECT_STREQ(f->GetFieldAsString(n), ct::netexport::kindName(r.kind));
    EXPECT_EQ(f->GetFieldAsInteger(n + 1), r.linkId);
    const OGRPoint* p = f->GetGeometryRef()->toPoint();
    expectValue(p->getX(), r.at.x, geometry, "node");
    expectValue(p->getY(), r.at.y, geometry, "node");
  }
}

// A null key asks for the authority of the coordinate system as a whole rather than of one of its
// parts. The ASSERT leaves only this helper when a layer has no system.
void expectEpsg32616(OGRLayer& layer) {
  const OGRSpatialReference* srs = layer.GetSpatialRef();
  ASSERT_NE(srs, nullptr) << layer.GetName();
  EXPECT_STREQ(srs->GetAuthorityName(nullptr), "EPSG") << layer.GetName();
  EXPECT_STREQ(srs->GetAuthorityCode(nullptr), "32616") << layer.GetName();
}

TEST(NetexportGdal, GeoPackageByDefaultBitForBitWithTheCrsBesideTheNetwork) {
  Fixture fx({"-am", "300"});
  ASSERT_EQ(fx.settings.outputFile, fx.dir / "nnet.gpkg");
  fx.run();
  Dataset ds = openVector(fx.dir / "nnet.gpkg");
  ASSERT_TRUE(ds);
  ASSERT_EQ(ds->GetLayerCount(), 3);
  OGRLayer* links = ds->GetLayerByName("links");
  OGRLayer* streams = ds->GetLayerByName("streams");
  OGRLayer* nodes = ds->GetLayerByName("nodes");
  // The layers belong to ds, so these pointers hold only while it stays open.
  ASSERT_TRUE(links && streams && nodes);
  expectLayers(fx.layers, *links, *streams, *nodes, Exact::Double, Exact::Double);
  for (OGRLayer* l : {links, streams, nodes}) expectEpsg32616(*l);
}

TEST(NetexportGdal, SingleLayerFormatsWriteOneFilePerLayer) {
  // The Shapefile's attributes are text in its .dbf, its shapes binary.
  struct Case {
    const char* ext;
    Exact fields, geometry;
  };
  for (const Case c : {Case{".geojson", Exact::Float, Exact::Float}, Case{".shp", Exact::Float, Exact::Double},
                       Case{".csv", Exact::Float, Exact::Float}, Case{".fgb", Exact::Double, Exact::Double}}) {
    Fixture fx;
    // The name given is a pattern: out.shp becomes out_links.shp, out_streams.shp and
    // out_nodes.shp.
    fx.settings.outputFile = fx.dir / (std::string("out") + c.ext);
    fx.run();
    // Keeps the three datasets open while the raw layer pointers taken from them are in use.
    std::vector<Dataset> opened;
    std::vector<OGRLayer*> layers;
    for (const char* name : {"links", "streams", "nodes"}) {
      opened.push_back(openVector(fx.dir / (std::string("out_") + name + c.ext)));
      ASSERT_TRUE(opened.back()) << c.ext << " " << name;
      ASSERT_EQ(opened.back()->GetLayerCount(), 1) << c.ext;
      layers.push_back(opened.back()->GetLayer(0));
    }
    // The messages in expectLayers name a link or stream but not the format; the trace adds the
    // extension to them.
    SCOPED_TRACE(c.ext);
    expectLayers(fx.layers, *layers[0], *layers[1], *layers[2], c.fields, c.geometry);
    // CSV text has no place for a coordinate system, so that format is left out.
    if (std::string(c.ext) != ".csv") expectEpsg32616(*layers[0]);
  }
}

// Directory order is unspecified, so the names are sorted before comparison. Names beginning with
// a dot are listed too, which lets a leftover temporary show.
std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(NetexportGdal, ReplacesWholeAndLeavesNoTemporary) {
  Fixture fx({}, false);
  // Something that is no GeoPackage stands under the output's name, so the run passes only by
  // replacing it, not by opening and updating it.
  ct::test::writeFile(fx.dir / "nnet.gpkg", "not a GeoPackage");
  fx.run();
  Dataset ds = openVector(fx.dir / "nnet.gpkg");
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->GetLayerByName("links")->GetFeatureCount(), static_cast<GIntBig>(fx.layers.links.size()));
  // Closed before the folder is listed, as SQLite may keep side files next to a database that is
  // open.
  ds.reset();
  EXPECT_EQ(namesIn(fx.dir.path()),
            (std::vector<std::string>{"ncoord.dat", "nnet.gpkg", "nnetexport.json", "ntree.dat"}));

  // A format GDAL does not write: one line naming the output, nothing written.
  fx.settings.outputFile = fx.dir / "out.xyz";
  try {
    fx.run();
    FAIL() << "no stop";
  } catch (const ct::Fatal& e) {
    EXPECT_EQ(std::string(e.what()),
              "netexport: GDAL writes no vector format with the extension of '" + (fx.dir / "out.xyz") + "'");
  }
  // The same four files as before: the refused run added nothing and took nothing away.
  EXPECT_EQ(namesIn(fx.dir.path()).size(), 4u);
}

TEST(NetexportGdal, AnUnreadableCoordinateSystemIsNamed) {
  Fixture fx({}, false);
  // With no n.prj in the folder, np.prj is the coordinate system file that the run finds.
  ct::test::writeFile(fx.dir / "np.prj", "no such system");
  try {
    fx.run();
    FAIL() << "no stop";
  } catch (const ct::Fatal& e) {
    // rfind from position 0 compares only the start of the message, leaving whatever follows
    // unchecked.
    EXPECT_EQ(std::string(e.what()).rfind("netexport: the coordinate system file '" + (fx.dir / "np.prj") +
                                              "' holds no coordinate system GDAL reads",
                                          0),
              0u)
        << e.what();
  }
}

}  // namespace

namespace {

// The bundled example: wenlode's subbasin grid against netexport's polygons
// burnt back into a grid of the same geometry.
TEST(NetexportGdal, SubbasinPolygonsCoverExactlyWenlodesCells) {
  ct::test::TempDir dir;
  const std::string example = ct::test::sourceDir() + "/examples/jacksboro/";
  // jacksboro.asc is not among the copies; the programs are given that name to find the files
  // named after it.
  for (const char* f : {"jacksborop.asc", "jacksborotree.dat", "jacksborocoord.dat", "jacksboro_utm16n_75m.asc"})
    fs::copy_file(example + f, dir / f);
  const ct::test::RunResult w = ct::test::runProgram("wenlode", {"jacksboro.asc", "3"}, dir.path());
  ASSERT_EQ(w.status, 0) << w.output;
  // The threshold must be the same 3 that wenlode was given, or the two would divide the network
  // into different subbasins.
  const ct::test::RunResult n = ct::test::runProgram(
      "netexport", {"jacksboro.asc", "-basins", "3", "-dem", "jacksboro_utm16n_75m.asc"}, dir.path());
  ASSERT_EQ(n.status, 0) << n.output;
  const ct::Grid<int16_t> painted = ct::readGrid<int16_t>(dir / "jacksborow.asc");
  const ct::GridGeometry& g = painted.geometry;

  Dataset ds = openVector(dir / "jacksboronet.gpkg");
  ASSERT_TRUE(ds);
  OGRLayer* basins = ds->GetLayerByName("subbasins");
  ASSERT_NE(basins, nullptr);
  int16_t highest = 0;
  for (int16_t v : painted.values()) highest = std::max(highest, v);
  // Basins are numbered from 1 without gaps, so the highest number painted is also the number of
  // features.
  ASSERT_EQ(basins->GetFeatureCount(), highest);

  GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
  // The raster starts at zero, and cells that no polygon covers keep that value, which must match
  // the painted grid there too.
  Dataset burnt(mem->Create("", g.ncols, g.nrows, 1, GDT_Int32, nullptr));
  // GDAL's order is left edge, cell width, rotation, top edge, rotation, cell height. The height
  // is negative because rows run down from the top: with 75 m cells, row 2 begins 150 m below the
  // top edge.
  double transform[6] = {g.bndbox[0], g.cellsize, 0, g.bndbox[3], 0, -g.cellsize};
  burnt->SetGeoTransform(transform);
  int bands[] = {1};
  OGRLayerH layers[] = {OGRLayer::ToHandle(basins)};
  // Burns each polygon's own basin_id instead of a fixed value, so no burn values are passed. The
  // null ends the option list.
  char* options[] = {const_cast<char*>("ATTRIBUTE=basin_id"), nullptr};
  ASSERT_EQ(GDALRasterizeLayers(GDALDataset::ToHandle(burnt.get()), 1, bands, 1, layers, nullptr, nullptr, nullptr,
                                options, nullptr, nullptr),
            CE_None);
  std::vector<int32_t> rows(g.cells());
  ASSERT_EQ(burnt->GetRasterBand(1)->RasterIO(GF_Read, 0, 0, g.ncols, g.nrows, rows.data(), g.ncols, g.nrows,
                                              GDT_Int32, 0, 0),
            CE_None);
  size_t differ = 0;
  // The buffer is row by row while at() takes the column first: with 100 columns, column 5 of row
  // 2 is element 205.
  for (int32_t c = 0; c < g.ncols; ++c)
    for (int32_t r = 0; r < g.nrows; ++r)
      differ += rows[static_cast<size_t>(r) * static_cast<size_t>(g.ncols) + static_cast<size_t>(c)] != painted.at(c, r);
  EXPECT_EQ(differ, 0u);

  // Each subbasin drains into the one whose outlet link comes first on the
  // way down the link file's downstream links; cells as painted.
  const ct::ChannelNetwork net = ct::loadWholeNetwork(dir / "jacksborotree.dat", dir / "jacksborocoord.dat");
  // Both maps are filled in one pass and checked in a second, since a basin's downstream neighbour
  // may come later in the layer.
  std::map<int32_t, int32_t> basinAtLink;
  std::map<int32_t, std::pair<int32_t, int32_t>> rowOf;  // basin: outlet link, downstream basin
  basins->ResetReading();
  for (std::unique_ptr<OGRFeature> f(basins->GetNextFeature()); f; f.reset(basins->GetNextFeature())) {
    const int32_t b = f->GetFieldAsInteger("basin_id");
    basinAtLink[f->GetFieldAsInteger("outlet_link_id")] = b;
    rowOf[b] = {f->GetFieldAsInteger("outlet_link_id"), f->GetFieldAsInteger("downstream_basin_id")};
    const auto cells = std::count(painted.values().begin(), painted.values().end(), static_cast<int16_t>(b));
    EXPECT_EQ(f->GetFieldAsInteger64("cell_count"), cells) << b;
    // The example's cells are 75 m wide, so 1000 cells make 5.625 km2.
    EXPECT_DOUBLE_EQ(f->GetFieldAsDouble("area_km2"), static_cast<double>(cells) * 75 * 75 / 1e6) << b;
    EXPECT_FALSE(f->IsFieldNull(f->GetFieldIndex("mean_elevation_m"))) << b;
  }
  for (const auto& [b, row] : rowOf) {
    // Stays 0 when the walk reaches a negative link, the end of the network, without meeting
    // another basin's outlet.
    int32_t expected = 0;
    // Starts one link below the outlet; starting at the outlet itself would find the same basin
    // again.
    for (int32_t l = net.links[static_cast<size_t>(row.first)].downstreamLink; l >= 0;
         l = net.links[static_cast<size_t>(l)].downstreamLink)
      if (auto it = basinAtLink.find(l); it != basinAtLink.end()) {
        expected = it->second;
        break;
      }
    EXPECT_EQ(row.second, expected) << "basin " << b;
  }
  // The table holds the layer's rows.
  const std::string table = ct::test::readFile(dir / "jacksborobasins.csv");
  // One newline for each basin's row and one for the heading.
  EXPECT_EQ(static_cast<GIntBig>(std::count(table.begin(), table.end(), '\n')), highest + 1);
  EXPECT_EQ(table.substr(0, table.find('\n')),
            "basin_id,reach_id,strahler,outlet_link_id,outlet_x,outlet_y,downstream_basin_id,cell_count,area_km2,complete,mean_elevation_m");
}

}  // namespace

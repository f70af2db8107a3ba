// netexport's files read back through GDAL's own readers: the GeoPackage bit
// for bit, the text and single-layer formats to the float they were written
// from; the coordinate system found beside the network; files replaced whole.
#include <gdal_priv.h>
#include <ogrsf_frmts.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "common/fatal.h"
#include "tests/support/support.h"
#include "tools/netexport/netexport.h"
#include "tools/netgen/netgen.h"

namespace {

namespace fs = std::filesystem;
using ct::netexport::Layers;

struct Closer {
  void operator()(GDALDataset* ds) const { GDALClose(ds); }
};
using Dataset = std::unique_ptr<GDALDataset, Closer>;

Dataset openVector(const std::string& path) {
  GDALAllRegister();
  return Dataset(static_cast<GDALDataset*>(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR, nullptr, nullptr, nullptr)));
}

// A generated network in dir as n*.dat, with the bundled DEM's .prj as n.prj.
struct Fixture {
  ct::test::TempDir dir;
  ct::netexport::Settings settings;
  ct::ChannelNetwork net{ct::ChannelNetwork::Unbounded{}};
  Layers layers;
  explicit Fixture(const std::vector<std::string>& options = {}, bool withCrs = true) {
    ct::NetgenOptions o;
    o.seed = 11;
    o.sources = 40;
    o.singlePointShare = 0.2;
    ct::writeNetwork(ct::generateNetwork(o), dir / "n");
    if (withCrs)
      fs::copy_file(ct::test::sourceDir() + "/examples/jacksboro/jacksboro_utm16n_75m.prj", dir / "n.prj");
    std::vector<std::string> args{dir / "n"};
    args.insert(args.end(), options.begin(), options.end());
    settings = ct::netexport::parseArguments(args);
    net = ct::loadWholeNetwork(settings.linkFile, settings.coordFile);
    layers = ct::netexport::buildLayers(net, settings.link_no, settings.min_area);
  }
  void run() {
    std::ostringstream console;
    ct::netexport::run(settings, console);
  }
};

// How exactly a format keeps a float: bit for bit as a double, or (text
// formats) to the float it was written from.
enum class Exact { Double, Float };

void expectValue(double read, float written, Exact exact, const std::string& where) {
  if (exact == Exact::Double)
    EXPECT_EQ(read, static_cast<double>(written)) << where;
  else
    EXPECT_EQ(static_cast<float>(read), written) << where;
}

void expectLine(const OGRGeometry* g, const std::vector<ct::netexport::Vertex>& vertices,
                const ct::netexport::Shape& shape, Exact exact, const std::string& where) {
  ASSERT_NE(g, nullptr) << where;
  ASSERT_EQ(wkbFlatten(g->getGeometryType()), wkbLineString) << where;
  const OGRLineString* line = g->toLineString();
  // A line of one point is written with the point twice.
  ASSERT_EQ(static_cast<size_t>(line->getNumPoints()), std::max<size_t>(shape.count, 2)) << where;
  for (int i = 0; i < line->getNumPoints(); ++i) {
    const ct::netexport::Vertex& v = vertices[shape.first + std::min<size_t>(static_cast<size_t>(i), shape.count - 1)];
    expectValue(line->getX(i), v.x, exact, where);
    expectValue(line->getY(i), v.y, exact, where);
  }
}

// Fields by position from the first one: the Shapefile cuts their names to
// ten characters, and GDAL's CSV reader shows the WKT column as a field.
int firstField(OGRLayer& layer, const char* name) {
  const int i = layer.GetLayerDefn()->GetFieldIndex(name);
  EXPECT_GE(i, 0) << layer.GetName() << " has no field " << name;
  return i;
}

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
    int n = firstField(links, "link_id");
    for (int32_t v : {r.linkId, r.topLink, r.downstreamLink, r.upstreamLink1, r.upstreamLink2, r.strahler,
                      r.magnitude, r.generation}) {
      EXPECT_EQ(f->GetFieldDefnRef(n)->GetType(), OFTInteger) << where;
      EXPECT_EQ(f->GetFieldAsInteger(n++), v) << where;
    }
    for (float v : {r.length, r.straightLength, r.drop, r.elevation, r.area, r.slope})
      expectValue(f->GetFieldAsDouble(n++), v, fields, where);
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
    const int n = firstField(nodes, "kind");
    EXPECT_STREQ(f->GetFieldAsString(n), ct::netexport::kindName(r.kind));
    EXPECT_EQ(f->GetFieldAsInteger(n + 1), r.linkId);
    const OGRPoint* p = f->GetGeometryRef()->toPoint();
    expectValue(p->getX(), r.at.x, geometry, "node");
    expectValue(p->getY(), r.at.y, geometry, "node");
  }
}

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
    fx.settings.outputFile = fx.dir / (std::string("out") + c.ext);
    fx.run();
    std::vector<Dataset> opened;
    std::vector<OGRLayer*> layers;
    for (const char* name : {"links", "streams", "nodes"}) {
      opened.push_back(openVector(fx.dir / (std::string("out_") + name + c.ext)));
      ASSERT_TRUE(opened.back()) << c.ext << " " << name;
      ASSERT_EQ(opened.back()->GetLayerCount(), 1) << c.ext;
      layers.push_back(opened.back()->GetLayer(0));
    }
    SCOPED_TRACE(c.ext);
    expectLayers(fx.layers, *layers[0], *layers[1], *layers[2], c.fields, c.geometry);
    if (std::string(c.ext) != ".csv") expectEpsg32616(*layers[0]);
  }
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(NetexportGdal, ReplacesWholeAndLeavesNoTemporary) {
  Fixture fx({}, false);
  ct::test::writeFile(fx.dir / "nnet.gpkg", "not a GeoPackage");
  fx.run();
  Dataset ds = openVector(fx.dir / "nnet.gpkg");
  ASSERT_TRUE(ds);
  EXPECT_EQ(ds->GetLayerByName("links")->GetFeatureCount(), static_cast<GIntBig>(fx.layers.links.size()));
  ds.reset();
  EXPECT_EQ(namesIn(fx.dir.path()), (std::vector<std::string>{"ncoord.dat", "nnet.gpkg", "ntree.dat"}));

  // A format GDAL does not write: one line naming the output, nothing written.
  fx.settings.outputFile = fx.dir / "out.xyz";
  try {
    fx.run();
    FAIL() << "no stop";
  } catch (const ct::Fatal& e) {
    EXPECT_EQ(std::string(e.what()),
              "netexport: GDAL writes no vector format with the extension of '" + (fx.dir / "out.xyz") + "'");
  }
  EXPECT_EQ(namesIn(fx.dir.path()).size(), 3u);
}

TEST(NetexportGdal, AnUnreadableCoordinateSystemIsNamed) {
  Fixture fx({}, false);
  ct::test::writeFile(fx.dir / "np.prj", "no such system");
  try {
    fx.run();
    FAIL() << "no stop";
  } catch (const ct::Fatal& e) {
    EXPECT_EQ(std::string(e.what()).rfind("netexport: the coordinate system file '" + (fx.dir / "np.prj") +
                                              "' holds no coordinate system GDAL reads",
                                          0),
              0u)
        << e.what();
  }
}

}  // namespace

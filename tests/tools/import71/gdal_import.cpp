// kelvane -i and dorvish -i -d end to end: import71 turns the export into a
// GeoPackage that GDAL opens; import71's own failures are one line each.
#include <gdal_priv.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <ogrsf_frmts.h>

#include "tests/e00/expected.h"
#include "tests/support/support.h"

namespace {

using namespace ct::test::e00;
using ct::test::fileExists;
using ct::test::runProgram;
using ct::test::TempDir;
using ct::test::writeFile;

// Runs kelvane, dorvish and import71 in temporary folders and judges them by exit status, console
// text and the files they leave. Successful imports are read back through GDAL, down to field
// names, geometry and values, mostly for the five-link network that the support header provides.
// The failure tests look instead at the message and at what is left on disk. Layers belong to
// their dataset, so a test must hold the pointer returned here until it is done with them.
GDALDatasetUniquePtr openGeoPackage(const std::string& path) {
  GDALAllRegister();
  // Only the GeoPackage driver may open the file, so a file in another vector format gives a null
  // pointer here, which the callers assert against.
  const char* const drivers[] = {"GPKG", nullptr};
  return GDALDatasetUniquePtr(GDALDataset::Open(path.c_str(), GDAL_OF_VECTOR, drivers));
}

// GDAL allocates the text, so it is copied into a std::string and then released with CPLFree, not
// with delete or free. The feature must have a geometry, since the pointer is used unchecked.
std::string wkt(const OGRFeature& f) {
  char* text = nullptr;
  f.GetGeometryRef()->exportToWkt(&text);
  std::string s = text;
  CPLFree(text);
  return s;
}

TEST(Import71, KelvaneImportReplacesTheGeoPackage) {
  TempDir dir;
  writeFile(dir / "demtree.dat", kFiveLinkTree);
  writeFile(dir / "demcoord.dat", kFiveLinkCoord);
  // A file of the same name that is no GeoPackage stands in the way: the import has to replace it,
  // as opening it or adding a layer to it could not work.
  writeFile(dir / "demli.gpkg", "not a GeoPackage\n");
  const auto r = runProgram("kelvane", {"dem", "-i"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, " FINAL MAGNITUDE = 3\n");
  EXPECT_TRUE(fileExists(dir / "demli.e00"));

  auto ds = openGeoPackage(dir / "demli.gpkg");
  ASSERT_TRUE(ds);
  ASSERT_EQ(ds->GetLayerCount(), 1);
  OGRLayer* layer = ds->GetLayerByName("demli");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetGeomType(), wkbLineString);
  EXPECT_EQ(layer->GetFeatureCount(), 5);
  // The items in their order, under the tables' names.
  const char* const names[] = {"arc_id",   "from_node", "to_node",           "left_polygon", "right_polygon",
                               "length_m", "arc_number", "link_row",         "top_link",     "link_id",
                               "drop_m",   "straight_length_m", "strahler",  "magnitude",    "area_m2",
                               "slope_m_per_m"};
  // This has to be an ASSERT: the loop below dereferences field i for each expected name, which
  // fails on a layer with fewer fields.
  ASSERT_EQ(layer->GetLayerDefn()->GetFieldCount(), static_cast<int>(std::size(names)));
  for (int i = 0; i < static_cast<int>(std::size(names)); ++i)
    EXPECT_STREQ(layer->GetLayerDefn()->GetFieldDefn(i)->GetNameRef(), names[i]);

  // Links 0..4 are SubnetworkLinks 1..5; link 3 is the single vertex (0,20).
  const char* const lines[] = {"LINESTRING (0 10,0 0)", "LINESTRING (-10 20,0 10)", "LINESTRING (0 20,0 15,0 10)",
                               "LINESTRING (0 20,0 20)", "LINESTRING (10 30,5 25,0 20)"};
  // Links 1, 3 and 4 are sources with magnitude 1. Links 3 and 4 meet at (0,20) to give link 2 its
  // 2, and link 1 joins at (0,10) to give link 0 its 3.
  const int magnitudes[] = {3, 1, 2, 1, 1};
  for (int arc = 1; arc <= 5; ++arc) {
    // Feature ids start at 1, like the arc numbers, while link ids start at 0; hence the arc - 1
    // below. GetFeature hands the feature over to the caller, so the unique_ptr frees it.
    std::unique_ptr<OGRFeature> f(layer->GetFeature(arc));
    ASSERT_TRUE(f) << arc;
    EXPECT_EQ(wkt(*f), lines[arc - 1]);
    EXPECT_EQ(f->GetFieldAsInteger("link_row"), arc);
    EXPECT_EQ(f->GetFieldAsInteger("arc_number"), arc);
    EXPECT_EQ(f->GetFieldAsInteger("top_link"), arc - 1);
    EXPECT_EQ(f->GetFieldAsInteger("link_id"), arc - 1);
    EXPECT_EQ(f->GetFieldAsInteger("magnitude"), magnitudes[arc - 1]);
  }
}

TEST(Import71, DorvishImportThenDelete) {
  // Run from the folder above: the cover name is data/demst, the layer demst.
  TempDir dir;
  ASSERT_EQ(mkdir((dir / "data").c_str(), 0755), 0);
  writeFile(dir / "data/demtree.dat", kFiveLinkTree);
  writeFile(dir / "data/demcoord.dat", kFiveLinkCoord);
  const auto r = runProgram("dorvish", {"data/dem", "-i", "-d"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.output, "");
  // With -d the export is gone once the import is done; the test above runs without it and finds
  // its export still there.
  EXPECT_FALSE(fileExists(dir / "data/demst.e00"));

  auto ds = openGeoPackage(dir / "data/demst.gpkg");
  ASSERT_TRUE(ds);
  OGRLayer* layer = ds->GetLayerByName("demst");
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->GetFeatureCount(), 3);
  // Stream 3, the single vertex of link 3, has no arc.
  const int ids[] = {1, 2, 4}, orders[] = {2, 1, 1};
  // Lengths are expected in whole metres: the line from (-10,20) to (0,10) is 14.14 long and is
  // stored as 14. Stream 1 runs through links 2 and 0, 10 + 10 = 20.
  const double lengths[] = {20, 14, 14};
  for (int arc = 1; arc <= 3; ++arc) {
    std::unique_ptr<OGRFeature> f(layer->GetFeature(arc));
    ASSERT_TRUE(f) << arc;
    EXPECT_EQ(f->GetFieldAsInteger("arc_number"), arc);
    EXPECT_EQ(f->GetFieldAsInteger("stream_id"), ids[arc - 1]);
    EXPECT_EQ(f->GetFieldAsInteger("strahler"), orders[arc - 1]);
    EXPECT_EQ(f->GetFieldAsDouble("length_m"), lengths[arc - 1]);
  }
}

// Names and types in layer order, so comparing two results also catches a field that moved or
// changed type.
std::vector<std::pair<std::string, OGRFieldType>> fieldsOf(OGRLayer& layer) {
  std::vector<std::pair<std::string, OGRFieldType>> fields;
  for (int i = 0; i < layer.GetLayerDefn()->GetFieldCount(); ++i)
    fields.emplace_back(layer.GetLayerDefn()->GetFieldDefn(i)->GetNameRef(),
                        layer.GetLayerDefn()->GetFieldDefn(i)->GetType());
  return fields;
}

TEST(Import71, CoverageWithoutArcsGivesAnEmptyLayerWithTheSameFields) {
  const struct {
    const char* program;
    const char* cover;
    std::vector<std::string> args;
    const char* tree;
  } cases[] = {
      // A link whose start point lies past its end point has no vertex.
      {"kelvane", "demli", {"dem", "-i"}, "0 1 0 -1 0 0 1\n"},
      // From link 2 at 7 the one stream has one vertex, so no arc.
      {"dorvish", "demst", {"dem", "-i", "-l", "2", "-am", "7"}, kFiveLinkTree},
  };
  // The full folder gives the reference: the same program on the five-link network, whose layer
  // has arcs. Only the second run uses the case's own arguments and tree.
  for (const auto& c : cases) {
    TempDir full, empty;
    writeFile(full / "demtree.dat", kFiveLinkTree);
    writeFile(empty / "demtree.dat", c.tree);
    for (const TempDir* dir : {&full, &empty}) writeFile(*dir / "demcoord.dat", kFiveLinkCoord);
    ASSERT_EQ(runProgram(c.program, {"dem", "-i"}, full.path()).status, 0);
    ASSERT_EQ(runProgram(c.program, c.args, empty.path()).status, 0);
    ASSERT_NE(ct::test::readFile(empty / (std::string(c.cover) + ".e00")).find("XX"), std::string::npos);
    auto withArcs = openGeoPackage(full / (std::string(c.cover) + ".gpkg"));
    auto without = openGeoPackage(empty / (std::string(c.cover) + ".gpkg"));
    ASSERT_TRUE(withArcs && without) << c.program;
    OGRLayer* a = withArcs->GetLayerByName(c.cover);
    OGRLayer* b = without->GetLayerByName(c.cover);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(fieldsOf(*a), fieldsOf(*b));
    EXPECT_EQ(b->GetFeatureCount(), 0);
  }
}

TEST(Import71, FailuresPrintOneLineAndExitNonZero) {
  TempDir dir;
  writeFile(dir / "bad.e00", "this is no export file\n");
  writeFile(dir / "demtree.dat", kFiveLinkTree);
  writeFile(dir / "demcoord.dat", kFiveLinkCoord);
  // Without -i kelvane only has to leave demli.e00, the good export that the later cases need to
  // get past reading.
  ASSERT_EQ(runProgram("kelvane", {"dem"}, dir.path()).status, 0);
  // This file matters only to the last case. The first two also name the cover x, but must stop at
  // the export file before the coordinate system is reported.
  writeFile(dir / "x.prj", "no system here\n");
  const struct {
    std::vector<std::string> args;
    std::string start;
    int lines = 1;  // a refused command line: its line and the usage's
  } cases[] = {
      {{"missing.e00", "x"}, "import71: cannot read export file 'missing.e00'"},
      {{"bad.e00", "x"}, "import71: cannot read export file 'bad.e00'"},
      {{"demli.e00", "no/such/folder/x"}, "import71: cannot create GeoPackage 'no/such/folder/x.gpkg'"},
      {{"demli.e00"}, "import71: no <cover name> given\nUsage: import71 <export file> <cover name>\n", 2},
      {{"demli.e00", "x", "y"}, "import71: unexpected argument 'y'\nUsage: import71 <export file> <cover name>\n", 2},
      {{"demli.e00", "-x"}, "import71: unknown option '-x'\nUsage: import71 <export file> <cover name>\n", 2},
      {{"demli.e00", "x"}, "import71: coordinate system file 'x.prj' holds no coordinate system GDAL reads"},
  };
  for (const auto& c : cases) {
    const auto r = runProgram("import71", c.args, dir.path());
    EXPECT_NE(r.status, 0) << c.start;
    // rfind with position 0 can match only at the very start, so this is a prefix test; the rest
    // of the line, such as GDAL's own reason, is left open.
    EXPECT_EQ(r.output.rfind(c.start, 0), 0u) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), c.lines) << r.output;
  }
  // Checked after all the cases, so the failure over x.prj, which comes with a readable export,
  // must not leave a GeoPackage either.
  EXPECT_FALSE(fileExists(dir / "x.gpkg"));
}

}  // namespace

namespace {

// The earlier GeoPackage stays byte for byte when import71 is stopped while
// writing (the system ends it past a file size limit) or its writes fail as
// on a full disk (the same limit with the signal ignored).
TEST(Import71, StoppedImportLeavesTheEarlierGeoPackage) {
  const struct {
    const char* what;
    // Shell text put before the limit. A signal ignored in the shell stays ignored across exec, so
    // import71 then sees its writes fail instead of being ended. The double quotes are needed
    // because the whole line is wrapped in single quotes below.
    const char* trap;
    bool temporariesAllowed;
  } cases[] = {{"killed", "", true}, {"full disk", "trap \"\" XFSZ && ", false}};
  for (const auto& c : cases) {
    TempDir dir;
    writeFile(dir / "demtree.dat", kFiveLinkTree);
    writeFile(dir / "demcoord.dat", kFiveLinkCoord);
    ASSERT_EQ(runProgram("kelvane", {"dem", "-i"}, dir.path()).status, 0);
    const std::string earlier = ct::test::readFile(dir / "demli.gpkg");
    ASSERT_FALSE(earlier.empty());
    // The limit is set in the inner shell only, so the test itself can still write files of any
    // size. exec puts import71 in that shell's place, under the same limit.
    const std::string line = "cd " + dir.path() + " && " + c.trap + "ulimit -f 16 && exec " + ct::test::binDir() +
                             "/import71 demli.e00 demli >/dev/null 2>&1";
    const int status = std::system(("sh -c '" + line + "'").c_str());
    EXPECT_NE(status, 0) << c.what;
    EXPECT_EQ(ct::test::readFile(dir / "demli.gpkg"), earlier) << c.what;
    for (const std::string& name : ct::test::temporariesIn(dir.path())) {
      // A killed process cannot clean up after itself, so a temporary may remain, but only under
      // the expected name. When the writes merely fail, import71 is still running and has to
      // remove it.
      EXPECT_TRUE(c.temporariesAllowed) << c.what << ": " << name;
      EXPECT_EQ(name.rfind(".demli.gpkg.tmp-", 0), 0u) << name;
    }
  }
}

}  // namespace

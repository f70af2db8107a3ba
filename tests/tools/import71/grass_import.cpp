// GRASS GIS imports import71's GeoPackages (and netexport's links) with
// v.in.ogr without -o, every attribute a column under its own name; where
// GRASS is not installed the test says so and is skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/support.h"

namespace {

using ct::test::readFile;
using ct::test::runProgram;
using ct::test::TempDir;

// The shell's own lookup exits 0 only when grass is on the PATH, and std::system hands that status
// back.
bool haveGrass() { return std::system("command -v grass >/dev/null 2>&1") == 0; }

// Runs one GRASS command in the mapset, its standard output into out.
int grass(const TempDir& dir, const std::string& command, const std::string& out = "/dev/null") {
  // The command runs from the temporary directory, so loc and the input names are relative to it.
  // Standard output overwrites `out`, while standard error is appended to grass.log, so a failure
  // message shows what earlier commands said too. The command is left unquoted for the shell to
  // split into arguments.
  const std::string line = "cd '" + dir.path() + "' && grass loc/PERMANENT --exec " + command + " >'" + out +
                           "' 2>>'" + (dir / "grass.log") + "'";
  return std::system(line.c_str());
}

// A file that cannot be opened gives an empty vector, and a last line without a newline still
// counts.
std::vector<std::string> lines(const std::string& path) {
  std::vector<std::string> out;
  std::ifstream in(path);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(GrassImport, ImportsTheGeoPackagesWithTheirAttributes) {
  if (!haveGrass()) GTEST_SKIP() << "GRASS GIS (grass) is not installed: v.in.ogr import not checked";
  TempDir dir;
  const std::string example = ct::test::sourceDir() + "/examples/jacksboro/";
  for (const char* f : {"jacksborotree.dat", "jacksborocoord.dat", "jacksboro.prj"})
    std::filesystem::copy_file(example + f, dir / f);
  for (const char* program : {"kelvane", "dorvish"}) {
    const auto r = runProgram(program, {"jacksboro", "-i"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.output;
  }
  ASSERT_EQ(runProgram("netexport", {"jacksboro"}, dir.path()).status, 0);
  // With -c the location takes its coordinate system from the first GeoPackage, and -e leaves
  // GRASS once it is made. Since v.in.ogr runs without -o, which would skip the projection check,
  // each GeoPackage must then agree with this location.
  const std::string create = "cd '" + dir.path() + "' && grass -c jacksboroli.gpkg loc -e >/dev/null 2>&1";
  ASSERT_EQ(std::system(create.c_str()), 0) << "grass could not make a location";

  // Columns are compared as whole vectors, so their order counts as well as their names. The
  // leading cat is the key column that GRASS adds itself.
  const struct {
    const char *input, *layer, *map;
    std::vector<std::string> columns;
  } cases[] = {
      {"jacksboroli.gpkg", "", "li",
       {"cat", "arc_id", "from_node", "to_node", "left_polygon", "right_polygon", "length_m", "arc_number",
        "link_row", "top_link", "link_id", "drop_m", "straight_length_m", "strahler", "magnitude", "area_m2",
        "slope_m_per_m"}},
      {"jacksborost.gpkg", "", "st",
       {"cat", "arc_id", "from_node", "to_node", "left_polygon", "right_polygon", "length_m", "arc_number",
        "stream_id", "strahler"}},
      {"jacksboronet.gpkg", "links", "links",
       {"cat", "link_id", "top_link", "downstream_link_id", "upstream_link_id_1", "upstream_link_id_2", "stream_id",
        "strahler", "magnitude", "generation", "length_m", "straight_length_m", "drop_m", "elevation_m", "area_m2",
        "slope_m_per_m", "ksn", "ksn_r2", "chi_top_m", "chi_bottom_m"}},
  };
  // The features each holds: one per arc (link, stream) and one per row of netexport's links.
  for (const auto& c : cases) {
    std::string command = std::string("v.in.ogr input=") + c.input + " output=" + c.map;
    // An empty layer leaves the option out; the network's GeoPackage holds several layers, so its
    // case names one.
    if (*c.layer) command += std::string(" layer=") + c.layer;
    ASSERT_EQ(grass(dir, command), 0) << c.input << ": " << readFile(dir / "grass.log");
    const std::string info = dir / (std::string(c.map) + ".columns");
    ASSERT_EQ(grass(dir, std::string("v.info -c map=") + c.map, info), 0) << readFile(dir / "grass.log");
    std::vector<std::string> columns;
    // v.info -c prints a type and a name on each line: `INTEGER|cat` gives `cat`, and a line
    // without a bar is passed over.
    for (const std::string& l : lines(info))
      if (const size_t bar = l.find('|'); bar != std::string::npos) columns.push_back(l.substr(bar + 1));
    EXPECT_EQ(columns, c.columns) << c.input;
    const std::string rows = dir / (std::string(c.map) + ".rows");
    ASSERT_EQ(grass(dir, std::string("v.db.select map=") + c.map + " columns=cat", rows), 0);
    // The first line is the column heading, so a map with one feature gives two lines.
    EXPECT_GT(lines(rows).size(), 1u) << c.input << ": no rows";
  }
}

}  // namespace

// "--help" and "--version" as the only argument of every program and tool,
// through the real executables: the usage or the version on standard
// output, status 0, no file touched and no prompt read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/support.h"

namespace {

struct Binary {
  const char* name;
  std::string usage;
};

const std::string kNetworkIntro = "\nTo avoid manual input this program may\nbe used with the following command\n";
const std::string kSubnetworkOptions = "  [-l link_no (for subnetwork)\n   -am min_area (for subnetwork)]\n\n";
const std::string kExportOptions =
    " [-i (to call import)] \n  [-d (to delete intermediate .e00 file) -l link_no (for subnetwork)\n"
    "   -am min_area (for subnetwork)]\n\n";

const Binary kBinaries[] = {
    {"pellor", kNetworkIntro + "\npellor <filename_prefix>" + kSubnetworkOptions},
    {"quonder", kNetworkIntro + "\nquonder <filename_prefix>" + kSubnetworkOptions},
    {"kelvane", kNetworkIntro + "\nkelvane <filename_prefix>" + kExportOptions},
    {"dorvish", kNetworkIntro + "\ndorvish <filename_prefix>" + kExportOptions},
    {"tamrick", kNetworkIntro + "\ntamrick <filename_prefix> [-m method(1)] [-np number_of_points(100)]\n\n"},
    {"wenlode",
     "\nTo avoid manual file name entry this program may\nbe used with the following command\n"
     "wenlode <filename_prefix orderthresh> \n"},
    {"demnet",
     "Usage: demnet <dem_grid> (<threshold_cells> | -area <map_units_squared>) [<filename_prefix>] "
     "[-outlet <x> <y> [-snap <cells>]] [-fill level|epsilon|breach [-breach_depth <z_units>] "
     "[-breach_length <cells>]] [-clip]\n"},
    {"netgen",
     "usage: netgen <prefix> [-seed N] [-sources N] [-minpoints N] [-maxpoints N] [-points TOTAL]\n"
     "              [-single SHARE] [-quantum AREA] [-deep SHARE] [-noshuffle] [-commas] [-split] [-trailing]\n"},
    {"import71", "Usage: import71 <export file> <cover name>\n"},
    {"netexport",
     "Usage: netexport <filename_prefix> [-l link_no] [-am min_area] [-o <output>]\n"
     "                 [-basins <orderthresh> [-dem <dem_grid>]]\n"},
    {"netstats",
     "Usage: netstats <prefix> [-l link_no] [-am min_area] [-window distance | -drop dz] [-pairs]\n"
     "       [-pairs_area area] [-floor slope] [-binwidth decades] [-binmin count] [-resamples n]\n"
     "       [-seed n] [-thetaref theta] [-thetascan min max step] [-nohighest] [-basins orderthresh]\n"},
    {"netreport",
     "Usage: netreport <prefix> [-l link_no] [-am min_area] [-basins <orderthresh>] [-dem dem_grid]\n"
     "       [-o report.html]\n"},
};

std::string versionText(const std::string& name) {
  return name + " " CT_PROJECT_VERSION "\n" +
         (CT_RASTER_PLUGIN ? "raster support: GDAL plug-in built\n"
                           : "raster support: ASCII grids only (built without GDAL)\n");
}

bool built(const char* name) { return std::filesystem::exists(ct::test::binDir() + "/" + name); }

TEST(About, HelpAndVersionAloneAnswerAndEnd) {
  for (const Binary& b : kBinaries) {
    // import71 and netexport are built only with GDAL.
    if ((std::string(b.name) == "import71" || std::string(b.name) == "netexport") && !CT_RASTER_PLUGIN) continue;
    ASSERT_TRUE(built(b.name)) << b.name;
    for (const bool help : {true, false}) {
      ct::test::TempDir dir;
      // Answers that a dialogue would take, so that a prompt would show.
      const ct::test::RunResult r =
          ct::test::runProgram(b.name, {help ? "--help" : "--version"}, dir.path(), "a b c d e f g h\n");
      EXPECT_EQ(r.status, 0) << b.name;
      EXPECT_EQ(r.output, help ? b.usage : versionText(b.name)) << b.name;
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << b.name << " wrote into its folder";
    }
  }
}

TEST(About, OnlyAsTheOnlyArgument) {
  // With another argument "--help" is a prefix or an unknown option as before:
  // pellor looks for the link file of the stem "--help".
  ct::test::TempDir dir;
  const ct::test::RunResult r = ct::test::runProgram("pellor", {"--help", "-l", "3"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("--helptree.dat"), std::string::npos) << r.output;
}

}  // namespace

// "--help" and "--version" of every program and tool, through the real
// executables: the usage (the six programs' banner) or the whole help, or
// the version, on standard output, status 0, no file touched and no prompt
// read.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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
};

// Our tools: "--help" (or "-h") starts with the purpose and the usage in one
// style, then explains every argument and option.
const Binary kTools[] = {
    {"demnet",
     "Usage: demnet <dem_grid> (<threshold_cells> | -area <map_units_squared>) [<filename_prefix>]\n"
     "              [-outlet <x> <y> [-snap <cells>]]\n"
    "              [-fill level|epsilon|breach [-breach_depth <z_units>] [-breach_length <cells>]]\n"
    "              [-clip]\n"},
    {"netgen",
     "Usage: netgen <prefix> [-seed <n>] [-sources <n>] [-minpoints <n>] [-maxpoints <n>]\n"
     "              [-points <total>] [-single <share>] [-quantum <area>] [-deep <share>] [-noshuffle]\n"
     "              [-commas] [-split] [-trailing]\n"},
    {"import71", "Usage: import71 <export file> <cover name>\n"},
    {"netexport",
     "Usage: netexport <prefix> [-l <link_no>] [-am <min_area>] [-o <output>]\n"
     "                 [-basins <orderthresh> [-dem <dem_grid>]]\n"},
    {"netstats",
     "Usage: netstats <prefix> [-l <link_no>] [-am <min_area>] [-window <distance> | -drop <dz>]\n"
     "                [-pairs [-pairs_area <area>]] [-floor <slope>] [-binwidth <decades>]\n"
     "                [-binmin <count>] [-resamples <n>] [-seed <n>] [-thetaref <theta>]\n"
     "                [-thetascan <min> <max> <step>] [-nohighest] [-basins <orderthresh>]\n"
     "                [-minbins <count>] [-minpoints <count>]\n"},
    {"netreport",
     "Usage: netreport <prefix> [-l <link_no>] [-am <min_area>] [-basins <orderthresh>] [-dem <dem_grid>]\n"
     "                 [-o <report.html>] [-minbins <count>] [-minpoints <count>]\n"},
};

std::string versionText(const std::string& name) {
  return name + " " CT_PROJECT_VERSION "\n" +
         (CT_RASTER_PLUGIN ? "raster support: GDAL plug-in built\n"
                           : "raster support: ASCII grids only (built without GDAL)\n");
}

bool built(const char* name) { return std::filesystem::exists(ct::test::binDir() + "/" + name); }

// import71 and netexport are built only with GDAL.
bool gdalOnly(const std::string& name) { return name == "import71" || name == "netexport"; }

TEST(About, HelpAndVersionAloneAnswerAndEnd) {
  for (const Binary& b : kBinaries) {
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

// The help's second line on is the usage, and after it every option the
// usage lists has a line of its own; "-h" and "--help" anywhere give it.
TEST(About, ToolsHelpExplainsEveryOptionOfItsUsage) {
  for (const Binary& b : kTools) {
    if (gdalOnly(b.name) && !CT_RASTER_PLUGIN) continue;
    ASSERT_TRUE(built(b.name)) << b.name;
    ct::test::TempDir dir;
    const ct::test::RunResult r = ct::test::runProgram(b.name, {"--help"}, dir.path());
    EXPECT_EQ(r.status, 0) << b.name;
    const std::string& help = r.output;
    const size_t first = help.find('\n') + 1;
    EXPECT_EQ(help.rfind(std::string(b.name) + ": ", 0), 0u) << help;
    EXPECT_EQ(help.substr(first, b.usage.size()), b.usage) << help;
    // Options stand after '[' or, as alternatives, after "| ".
    std::vector<std::string> flags;
    for (const char* opening : {"[-", "| -"})
      for (size_t at = b.usage.find(opening); at != std::string::npos; at = b.usage.find(opening, at + 1)) {
        const size_t start = at + std::string(opening).size() - 1;
        flags.push_back(b.usage.substr(start, b.usage.find_first_of(" ]\n", start) - start));
      }
    EXPECT_EQ(flags.empty(), std::string(b.name) == "import71") << b.name;
    const std::string explained = help.substr(first + b.usage.size());
    for (const std::string& flag : flags) {
      const size_t at = explained.find("\n  " + flag);
      const char after = at == std::string::npos ? '?' : explained[at + 3 + flag.size()];
      EXPECT_TRUE(after == ' ' || after == '\n') << b.name << " " << flag << "\n" << help;
    }
    for (const char* section : {"\nFiles", "\nExample:\n  ", "\nMore in README.md, section \""})
      EXPECT_NE(explained.find(section + (section[1] == 'E' ? std::string(b.name) + " " : "")), std::string::npos)
          << b.name << " " << section;
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"x", "-l", "-h"}}) {
      const ct::test::RunResult h = ct::test::runProgram(b.name, args, dir.path());
      EXPECT_EQ(h.status, 0) << b.name;
      EXPECT_EQ(h.output, help) << b.name;
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << b.name << " wrote into its folder";
  }
}

TEST(About, ToolsVersion) {
  for (const Binary& b : kTools) {
    if (gdalOnly(b.name) && !CT_RASTER_PLUGIN) continue;
    ct::test::TempDir dir;
    const ct::test::RunResult r = ct::test::runProgram(b.name, {"--version"}, dir.path());
    EXPECT_EQ(r.status, 0) << b.name;
    EXPECT_EQ(r.output, versionText(b.name)) << b.name;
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

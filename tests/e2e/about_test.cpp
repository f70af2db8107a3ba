// "--help" and "--version" of every program and tool, through the real
// executables: the usage (the six programs' banner) or the whole help, or
// the version, on standard output, status 0, no file touched and no prompt
// read.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

struct Binary {
  const char* name;
  std::string usage;
};

// The six programs: "--help" alone gives the whole help in our tools' form;
// their banner stays where they print it (at the start of a dialogue).
const Binary kBinaries[] = {
    {"pellor", "Usage: pellor <filename_prefix> [-l <link_no>] [-am <min_area>]\n"},
    {"quonder", "Usage: quonder <filename_prefix> [-l <link_no>] [-am <min_area>]\n"},
    {"kelvane", "Usage: kelvane <filename_prefix> [-i] [-d] [-l <link_no>] [-am <min_area>]\n"},
    {"dorvish", "Usage: dorvish <filename_prefix> [-i] [-d] [-l <link_no>] [-am <min_area>]\n"},
    {"tamrick", "Usage: tamrick <filename_prefix> [-m <method>] [-np <number_of_points>]\n"},
    {"wenlode", "Usage: wenlode <filename_prefix> <orderthresh>\n"},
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
      if (help) {
        EXPECT_EQ(r.output.rfind(std::string(b.name) + ": ", 0), 0u) << r.output;
        EXPECT_NE(r.output.find("\n" + b.usage), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("To avoid manual"), std::string::npos) << r.output;
      } else {
        EXPECT_EQ(r.output, versionText(b.name)) << b.name;
      }
      EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << b.name << " wrote into its folder";
    }
  }
}

bool isProgram(const std::string& name) {
  for (const Binary& b : kBinaries)
    if (name == b.name) return true;
  return false;
}

// The headings of README.md, "## Tools" read as "Tools".
std::vector<std::string> readmeSections() {
  std::vector<std::string> sections;
  const std::string text = ct::test::readFile(ct::test::sourceDir() + "/README.md");
  for (size_t at = text.find("\n#"); at != std::string::npos; at = text.find("\n#", at + 1)) {
    const size_t start = text.find_first_not_of('#', at + 1), end = text.find('\n', at + 1);
    if (start < end && text[start] == ' ') sections.push_back(text.substr(start + 1, end - start - 1));
  }
  return sections;
}

// The help's second line on is the usage, and after it every option the
// usage lists has a line of its own; the README section it names exists.
// For our tools "-h" and "--help" anywhere give it too.
TEST(About, HelpExplainsEveryOptionOfItsUsage) {
  std::vector<Binary> all(std::begin(kBinaries), std::end(kBinaries));
  all.insert(all.end(), std::begin(kTools), std::end(kTools));
  const std::vector<std::string> sections = readmeSections();
  for (const Binary& b : all) {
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
    EXPECT_EQ(flags.empty(), std::string(b.name) == "import71" || std::string(b.name) == "wenlode") << b.name;
    const std::string explained = help.substr(first + b.usage.size());
    for (const std::string& flag : flags) {
      const size_t at = explained.find("\n  " + flag);
      const char after = at == std::string::npos ? '?' : explained[at + 3 + flag.size()];
      EXPECT_TRUE(after == ' ' || after == '\n') << b.name << " " << flag << "\n" << help;
    }
    for (const char* section : {"\nFiles", "\nExample:\n  ", "\nMore in README.md, section \""})
      EXPECT_NE(explained.find(section + (section[1] == 'E' ? std::string(b.name) + " " : "")), std::string::npos)
          << b.name << " " << section;
    const std::string marker = "\nMore in README.md, section \"";
    if (const size_t at = explained.find(marker); at != std::string::npos) {
      const size_t start = at + marker.size();
      const std::string section = explained.substr(start, explained.find('"', start) - start);
      EXPECT_NE(std::find(sections.begin(), sections.end(), section), sections.end())
          << b.name << " names the README section \"" << section << "\", which README.md does not have";
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.path())) << b.name << " wrote into its folder";
    if (isProgram(b.name)) continue;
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

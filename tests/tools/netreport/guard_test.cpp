// netreport never writes its page over a file it reads, whatever name the
// page is given: the refusal comes before any read, so the inputs here need
// not even be valid.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/refusal.h"
#include "tests/support/support.h"

namespace {

using ct::test::RefusalCase;

// The refusal expected from netreport: the output as it was typed on the command line, then the
// input under the name the program reads it by.
std::string replaces(const std::string& output, const std::string& input) {
  return "netreport: the output '" + output + "' would replace the input '" + input + "'";
}

TEST(NetreportGuard, PageNeverReplacesAnInput) {
  const std::string tiny = ct::test::sourceDir() + "/examples/tiny/";
  // One file for each input that the cases aim at. The empty sub/keep is there so that the folder
  // sub exists and the path ./sub/../ncoord.dat can be resolved.
  const std::map<std::string, std::string> files{
      {"ntree.dat", ct::test::readFile(tiny + "tinytree.dat")},
      {"ncoord.dat", ct::test::readFile(tiny + "tinycoord.dat")},
      {"nsaraw.dat", "pairs\n"},
      {"nsa.dat", "bins\n"},
      {"n.prj", "PROJCS[\"n\"]"},
      {"np", "flow\n"},
      {"dem.asc", "dem\n"},
      {"dem.prj", "PROJCS[\"dem\"]"},
      {"sub/keep", ""},
  };
  // Each row holds a label, the links to make first, the arguments and the expected message; true
  // in a link makes it a hard one. The respelt path and the links have names unlike the input's,
  // so comparing names alone would miss them. The DEM's two files and the direction grid np are
  // tried with -dem and -basins given.
  const RefusalCase cases[] = {
      {"the link file", {}, {"n", "-o", "ntree.dat"}, replaces("ntree.dat", "ntree.dat")},
      {"the coordinate file, spelt otherwise", {}, {"n", "-o", "./sub/../ncoord.dat"},
       replaces("./sub/../ncoord.dat", "ncoord.dat")},
      {"a symbolic link to the link file", {{"page.html", "ntree.dat"}}, {"n", "-o", "page.html"},
       replaces("page.html", "ntree.dat")},
      {"a hard link to the coordinate file", {{"page.html", "ncoord.dat", true}}, {"n", "-o", "page.html"},
       replaces("page.html", "ncoord.dat")},
      {"the default page, a link to the coordinate file", {{"nreport.html", "ncoord.dat"}}, {"n"},
       replaces("nreport.html", "ncoord.dat")},
      {"the DEM", {}, {"n", "-dem", "dem.asc", "-o", "dem.asc"}, replaces("dem.asc", "dem.asc")},
      {"the DEM's coordinate system", {}, {"n", "-dem", "dem.asc", "-o", "dem.prj"}, replaces("dem.prj", "dem.prj")},
      {"the network's coordinate system", {}, {"n", "-o", "n.prj"}, replaces("n.prj", "n.prj")},
      {"the pairs", {}, {"n", "-o", "nsaraw.dat"}, replaces("nsaraw.dat", "nsaraw.dat")},
      {"the binned table", {}, {"n", "-o", "nsa.dat"}, replaces("nsa.dat", "nsa.dat")},
      {"the direction grid", {}, {"n", "-basins", "1", "-o", "np"}, replaces("np", "np")},
  };
  // An empty string means that the case went as expected; otherwise the text says what differed.
  for (const RefusalCase& c : cases) EXPECT_EQ(ct::test::refusalMismatch("netreport", files, c), "") << c.label;
}

}  // namespace

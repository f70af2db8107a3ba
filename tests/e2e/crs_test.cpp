// A DEM's .prj follows it through the chain as plain text, beside every
// ASCII grid and beside the network; without one, no file more than before.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/e2e/crs_chain.h"
#include "tests/support/support.h"

namespace {

using namespace ct::test::crs;
using ct::test::readFile;
using ct::test::TempDir;
using ct::test::writeFile;

TEST(CrsChain, TheDemsPrjFollowsEveryAsciiOutput) {
  const std::vector<std::string> always = {"dem.asc",  "vad8.asc",   "vcoord.dat", "vli.e00", "vp.asc", "vsca.asc",
                                           "vsd8.asc", "vslp.asc",   "vst.e00",    "vtree.dat", "vw.asc", "vdemnet.json"};
  // Beside each grid, and the network's record of its stem v.
  const std::vector<std::string> recorded = {"dem.prj", "v.prj",    "vad8.prj", "vp.prj",
                                             "vsca.prj", "vsd8.prj", "vslp.prj", "vw.prj"};
  for (const bool withPrj : {false, true}) {
    SCOPED_TRACE(withPrj ? "with dem.prj" : "without");
    TempDir dir;
    writeFile(dir / "dem.asc", kDem);
    if (withPrj) writeFile(dir / "dem.prj", kUtm16n);
    runChain(dir, ".asc", false);
    std::vector<std::string> expected = always;
    if (withPrj) expected.insert(expected.end(), recorded.begin(), recorded.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(namesIn(dir.path()), expected);
    for (const std::string& name : withPrj ? recorded : std::vector<std::string>{})
      EXPECT_EQ(readFile(dir / name), kUtm16n) << name;
  }
}

}  // namespace

// The chain from a DEM to every output made from it (demnet, then wenlode,
// kelvane and dorvish on its network) on a small DEM in UTM zone 16N, for the
// tests of the coordinate system's road through it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace ct::test::crs {

// The valley of the demnet tests, z = 10 |c - 3| + 5 - r, on 75 m cells at
// the bundled example's corner; a threshold of 10 cells gives one link.
inline const char* const kDem =
    "ncols 7\nnrows 6\nxllcorner 731925\nyllcorner 4037550\ncellsize 75\nNODATA_value -9999\n"
    "35 25 15 5 15 25 35\n34 24 14 4 14 24 34\n33 23 13 3 13 23 33\n"
    "32 22 12 2 12 22 32\n31 21 11 1 11 21 31\n30 20 10 0 10 20 30\n";

// WGS 84 / UTM zone 16N in ESRI's words, as the bundled example's .prj has it.
inline const char* const kUtm16n =
    "PROJCS[\"WGS_1984_UTM_Zone_16N\",GEOGCS[\"GCS_WGS_1984\",DATUM[\"D_WGS_1984\",SPHEROID[\"WGS_1984\","
    "6378137.0,298.257223563]],PRIMEM[\"Greenwich\",0.0],UNIT[\"Degree\",0.0174532925199433]],"
    "PROJECTION[\"Transverse_Mercator\"],PARAMETER[\"False_Easting\",500000.0],PARAMETER[\"False_Northing\",0.0],"
    "PARAMETER[\"Central_Meridian\",-87.0],PARAMETER[\"Scale_Factor\",0.9996],PARAMETER[\"Latitude_Of_Origin\",0.0],"
    "UNIT[\"Meter\",1.0]]";

// The grids of the chain for the DEM dem<ext> and the prefix v<ext>.
inline std::vector<std::string> gridsOf(const std::string& ext) {
  std::vector<std::string> grids;
  for (const char* suffix : {"p", "ad8", "sd8", "sca", "slp", "w"}) grids.push_back("v" + std::string(suffix) + ext);
  return grids;
}

// Runs demnet dem<ext> 10 v<ext>, wenlode v<ext> 1, and kelvane and dorvish
// on v<ext> (with -i when import is set) in dir.
inline void runChain(const TempDir& dir, const std::string& ext, bool import) {
  const std::string prefix = "v" + ext;
  const std::vector<std::vector<std::string>> runs = {
      {"demnet", "dem" + ext, "10", prefix}, {"wenlode", prefix, "1"}, {"kelvane", prefix}, {"dorvish", prefix}};
  for (std::vector<std::string> args : runs) {
    const std::string program = args.front();
    args.erase(args.begin());
    if (import && (program == "kelvane" || program == "dorvish")) args.push_back("-i");
    const RunResult r = runProgram(program, args, dir.path());
    ASSERT_EQ(r.status, 0) << program << ": " << r.output;
  }
}

inline std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ct::test::crs

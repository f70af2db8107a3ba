// The job by hand, as scripts/demo runs it, and the folders' files, for the
// tests of channeltools run.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace ct::test::job {

namespace fs = std::filesystem;

// Every regular file under dir by its relative name, with its bytes.
inline std::map<std::string, std::string> filesUnder(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = readFile(e.path().string());
  return files;
}

// The run records, whose times and command lines differ between runs.
inline bool isRecord(const std::string& name) {
  for (const std::string tool : {"demnet", "netexport", "netstats", "netreport", "channeltools"}) {
    const std::string end = tool + ".json";
    if (name.size() >= end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0) return true;
  }
  return false;
}

inline void run(const std::vector<std::string>& args, const std::string& cwd) {
  const RunResult r = runProgram(args[0], std::vector<std::string>(args.begin() + 1, args.end()), cwd);
  ASSERT_EQ(r.status, 0) << args[0] << " in " << cwd << ":\n" << r.output;
}

// The chain by hand in folder out (made here), in the layout channeltools
// run gives its folder, with the commands of scripts/demo: dem absolute,
// the network prefix the DEM's file name, subbasins of order 3.
// date: the GeoPackage's timestamp as channeltools run set it.
inline void runChainByHand(const std::string& dem, const std::string& out, bool withNetexport,
                           const std::string& date) {
  setenv("OGR_CURRENT_DATE", date.c_str(), 1);
  const std::string p = fs::path(dem).filename().string();
  const std::string stem = fs::path(dem).stem().string();
  fs::create_directories(out + "/basin");
  run({"demnet", dem, "-area", "1e6", p}, out);
  run({"pellor", p}, out);
  run({"quonder", p}, out);
  // Each method in its own folder, beside copies of the grids, as the demo does.
  for (const std::string m : {"1", "2"}) {
    const std::string dir = out + "/m" + m;
    fs::create_directories(dir);
    for (const char* g : {"sca", "slp", "ad8", "sd8"})
      fs::copy_file(out + "/" + stem + g + fs::path(dem).extension().string(),
                    dir + "/" + stem + g + fs::path(dem).extension().string());
    run({"tamrick", p, "-m", m}, dir);
    for (const char* g : {"sca", "slp", "ad8", "sd8"}) fs::remove(dir + "/" + stem + g + fs::path(dem).extension().string());
  }
  run({"demnet", dem, "-area", "1e6", "basin/" + p, "-clip"}, out);
  run({"tamrick", p, "-m", "2"}, out + "/basin");
  // The basin's pairs beside the network, as netstats and netreport read them.
  for (const std::string t : {"saraw.dat", "sa.dat"}) fs::rename(out + "/basin/" + stem + t, out + "/" + stem + t);
  run({"wenlode", p, "3"}, out);
  if (withNetexport) run({"netexport", p, "-basins", "3", "-dem", dem}, out);
  run({"netstats", p, "-pairs", "-basins", "3"}, out);
  run({"netreport", p, "-basins", "3", "-dem", dem, "-o", "index.html"}, out);
  unsetenv("OGR_CURRENT_DATE");
}

// The GeoPackage's timestamp channeltools run gave its steps (its record's).
inline std::string geopackageDate(const std::string& folder) {
  const std::string record = readFile(folder + "/channeltools.json");
  const std::string key = "\"geopackage_date\": \"";
  const size_t at = record.find(key);
  EXPECT_NE(at, std::string::npos);
  return at == std::string::npos ? "" : record.substr(at + key.size(), record.find('"', at + key.size()) - at - key.size());
}

// Every file of the chain by hand is in the job's folder with the same
// bytes, the run records aside (their times and command lines differ).
inline void expectSameFiles(const std::string& hand, const std::string& job) {
  const auto a = filesUnder(hand), b = filesUnder(job);
  size_t compared = 0;
  for (const auto& [name, bytes] : a) {
    if (isRecord(name)) continue;
    const auto it = b.find(name);
    if (it == b.end()) {
      ADD_FAILURE() << name << " is missing from the job's folder";
      continue;
    }
    EXPECT_TRUE(it->second == bytes) << name << " differs";
    ++compared;
  }
  EXPECT_GT(compared, 30u);
}

}  // namespace ct::test::job

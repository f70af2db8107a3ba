// channeltools run against the chain by hand, twice, stopped at a step, and
// its records and README.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "common/record.h"
#include "tests/support/support.h"
#include "tests/tools/channeltools/job.h"

namespace {

namespace fs = std::filesystem;
using ct::test::RunResult;
using ct::test::TempDir;
using ct::test::job::filesUnder;

// Runs channeltools in a temporary folder of each test's own and judges it by exit status, output
// and the files it leaves. Folders are compared as maps from relative name to bytes, against the
// chain by hand or an earlier run. Tests of failure look instead for an unchanged earlier folder
// and no dot-named leftovers beside it. The build's netexport setting, held here, decides whether
// the chain by hand runs that step and which files are expected.
const bool kNetexport = CT_WITH_NETEXPORT;

// The example's DEM copied into dir; its absolute name.
std::string exampleDem(const TempDir& dir) {
  const std::string from = ct::test::sourceDir() + "/examples/jacksboro/jacksboro_utm16n_75m";
  for (const char* ext : {".asc", ".prj"}) fs::copy_file(from + ext, dir / (std::string("jb") + ext));
  // Absolute, because the chain by hand passes this name to programs that run in other folders,
  // where a relative one would not resolve. The tests also look for exactly this string in the
  // records and the report page.
  return fs::canonical(dir / "jb.asc").string();
}

RunResult job(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> all{"run"};
  all.insert(all.end(), args.begin(), args.end());
  return ct::test::runProgram("channeltools", all, cwd);
}

// Names in dir that a run leaves beside its target (".out.tmp-...", ".out.old-...", a lock).
std::vector<std::string> hidden(const std::string& dir) {
  // Looks at the top level only and in no fixed order, which is enough because callers just
  // compare the result with an empty list.
  std::vector<std::string> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    if (e.path().filename().string()[0] == '.') names.push_back(e.path().filename().string());
  return names;
}

// Sets a variable in the test's own environment for the length of a scope, for programs started
// meanwhile. The destructor unsets it and does not bring back an earlier value. Only the pointer
// to the name is kept, so the name must outlive the object, as the string literals in the cases
// do.
class EnvVar {
 public:
  EnvVar(const char* name, const std::string& value) : name_(name) { setenv(name, value.c_str(), 1); }
  ~EnvVar() { unsetenv(name_); }

 private:
  const char* name_;
};

TEST(ChanneltoolsRun, MakesTheChainsFilesInOneFolderAndTheSameTwice) {
  TempDir dir;
  const std::string dem = exampleDem(dir);
  const RunResult first = job({dem, "-area", "1e6", "-basins", "3", "-o", "out"}, dir.path());
  ASSERT_EQ(first.status, 0) << first.output;
  // The date comes from the first run's record, so that the GeoPackage made by hand can match it
  // byte for byte.
  ct::test::job::runChainByHand(dem, dir / "hand", kNetexport, ct::test::job::geopackageDate(dir / "out"));
  ct::test::job::expectSameFiles(dir / "hand", dir / "out");

  // Every file listed in the README, and no other.
  const auto files = filesUnder(dir / "out");
  const std::string readme = files.at("README.txt");
  for (const auto& [name, bytes] : files) {
    // The newline before and the space after tie the match to a whole name at the start of a line:
    // net.gpkg would not be found inside jbnet.gpkg.
    EXPECT_NE(readme.find("\n" + name + " "), std::string::npos) << name << " is not in the README";
  }
  EXPECT_EQ(readme.find("a file written by one of the steps"), std::string::npos) << readme;
  EXPECT_TRUE(files.count("index.html"));
  EXPECT_EQ(files.count("jbnet.gpkg"), kNetexport ? 1u : 0u);

  // Again over the first: the same files, the records aside, nothing left beside.
  const RunResult second = job({dem, "-area", "1e6", "-basins", "3", "-o", "out"}, dir.path());
  ASSERT_EQ(second.status, 0) << second.output;
  const auto again = filesUnder(dir / "out");
  std::set<std::string> names, namesAgain;
  for (const auto& [name, bytes] : files) names.insert(name);
  for (const auto& [name, bytes] : again) namesAgain.insert(name);
  EXPECT_EQ(names, namesAgain);
  for (const auto& [name, bytes] : files) {
    if (ct::test::job::isRecord(name)) continue;
    // Compared inside EXPECT_TRUE so that a failure prints the file's name and not its whole
    // contents. Only the run records are passed over, so the README and the GeoPackage must repeat
    // exactly too.
    EXPECT_TRUE(again.at(name) == bytes) << name;
  }
  EXPECT_EQ(hidden(dir.path()), std::vector<std::string>{});
}

TEST(ChanneltoolsRun, RecordsChecksumsMatchTheFiles) {
  TempDir dir;
  const std::string dem = exampleDem(dir);
  ASSERT_EQ(job({dem, "-cells", "150"}, dir.path()).status, 0);
  // The default folder, beside the DEM.
  const std::string out = dir / "jb_channeltools";
  std::vector<std::string> records{"channeltools.json", "jbdemnet.json", "basin/jbdemnet.json", "jbnetstats.json",
                                   "jbnetreport.json"};
  if (kNetexport) records.push_back("jbnetexport.json");
  for (const std::string& name : records) {
    SCOPED_TRACE(name);
    const auto j = nlohmann::json::parse(ct::test::readFile(out + "/" + name));
    EXPECT_TRUE(j.contains("units"));
    EXPECT_TRUE(j.contains("command_line"));
    EXPECT_TRUE(j.contains("start_time"));
    size_t checked = 0;
    for (const char* list : {"inputs", "outputs"})
      for (const auto& f : j.at(list)) {
        // An entry may carry a null hash; it is passed over here and does not count as checked.
        if (f.at("sha256").is_null()) continue;
        // Names are the folder's own, or the DEM's absolute one.
        const std::string file = f.at("name").get<std::string>();
        // Relative names are resolved from the job's folder for every record, so those in
        // basin/jbdemnet.json are not taken from basin.
        const std::string path = file[0] == '/' ? file : out + "/" + file;
        EXPECT_EQ(f.at("sha256").get<std::string>(), ct::sha256OfFile(path)) << file;
        EXPECT_EQ(f.at("size_bytes").get<uint64_t>(), fs::file_size(path)) << file;
        ++checked;
      }
    // Asks for at least two hashed entries, since a record with only null hashes would otherwise
    // pass with nothing compared.
    EXPECT_GT(checked, 1u);
    // The tools after demnet carry its threshold and fill forward.
    if (name != "channeltools.json" && name.find("demnet") == std::string::npos) {
      // The search for "demnet" leaves out both demnet records, the one in basin included.
      const auto& source = j.at("settings").at("source");
      EXPECT_EQ(source.at("threshold_cells"), 150.0);
      EXPECT_EQ(source.at("fill"), "level");
      EXPECT_EQ(source.at("dem"), dem);
    }
  }
  // The record of the job lists every file of the folder but itself by its hash.
  const auto j = nlohmann::json::parse(ct::test::readFile(out + "/channeltools.json"));
  // The file count includes channeltools.json, so the list must have an entry for the record
  // itself as well.
  EXPECT_EQ(j.at("outputs").size(), filesUnder(out).size());
  EXPECT_EQ(j.at("settings").at("basins"), 3);  // the example's outlet is of order 4
}

TEST(ChanneltoolsRun, ReportShowsDemnetsThresholdFillAndTheIncompleteBasin) {
  TempDir dir;
  const std::string dem = exampleDem(dir);
  ASSERT_EQ(job({dem, "-area", "2e6", "-fill", "epsilon", "-o", "out"}, dir.path()).status, 0);
  const std::string page = ct::test::readFile(dir / "out/index.html");
  EXPECT_NE(page.find("<td>channel threshold (demnet -area)</td><td>2e+06 map units²</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>depression fill (demnet -fill)</td><td>epsilon</td>"), std::string::npos);
  EXPECT_NE(page.find("<td>DEM</td><td>" + dem + "</td>"), std::string::npos);
  // The example's largest basin reaches the edge of the data.
  EXPECT_NE(page.find("class=\"na warning\">Warning: the basin of the outlet touches the edge"), std::string::npos);
  // Without demnet's record the table says so, and the page warns of nothing.
  fs::remove(dir / "out/jbdemnet.json");
  // Run inside the job's folder, where jb.asc serves as the network's prefix. This run writes
  // jbnetreport.json anew, so the record read below describes bare.html and not the job's
  // index.html.
  const RunResult bare = ct::test::runProgram("netreport", {"jb.asc", "-o", "bare.html"}, dir / "out");
  ASSERT_EQ(bare.status, 0) << bare.output;
  const std::string without = ct::test::readFile(dir / "out/bare.html");
  EXPECT_NE(without.find("<td>network made by</td><td>not recorded"), std::string::npos);
  EXPECT_EQ(without.find("class=\"na warning\""), std::string::npos);
  const auto record = nlohmann::json::parse(ct::test::readFile(dir / "out/jbnetreport.json"));
  EXPECT_TRUE(record.at("settings").at("source").is_null());
  EXPECT_EQ(record.at("outputs").at(0).at("name"), "bare.html");
}

// A step that fails, or a signal during one, leaves the earlier folder as
// it was and nothing beside it.
TEST(ChanneltoolsRun, AStoppedRunLeavesTheEarlierFolder) {
  TempDir dir;
  const std::string dem = exampleDem(dir);
  ASSERT_EQ(job({dem, "-area", "1e6", "-o", "out"}, dir.path()).status, 0);
  const auto before = filesUnder(dir / "out");
  struct Case {
    const char* hook;
    const char* step;
    int status;
    std::string line;  // the one line of a failure; empty for a signal
  };
  // A run ended by a signal is expected to exit with 128 plus the signal's number, here 128 + 15 =
  // 143 for SIGTERM. The steps range from the first demnet to finish, so the earlier folder is
  // tested against stops both early and late in the job.
  const Case cases[] = {
      {"CHANNELTOOLS_TEST_FAIL", "demnet", 1, "channeltools: step demnet failed: made to fail for a test\n"},
      {"CHANNELTOOLS_TEST_FAIL", "netstats", 1, "channeltools: step netstats failed: made to fail for a test\n"},
      {"CHANNELTOOLS_TEST_FAIL", "finish", 1, "channeltools: step finish failed: made to fail for a test\n"},
      {"CHANNELTOOLS_TEST_SIGNAL", "pellor", 128 + 15, ""},
      {"CHANNELTOOLS_TEST_SIGNAL", "demnet -clip", 128 + 15, ""},
      {"CHANNELTOOLS_TEST_SIGNAL", "netreport", 128 + 15, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.hook) + " " + c.step);
    // Lives for one pass of the loop, so a failure hook is gone before a signal case starts.
    const EnvVar hook(c.hook, c.step);
    // Another threshold: a finished run would change the folder.
    const RunResult r = job({dem, "-area", "3e6", "-o", "out"}, dir.path());
    EXPECT_EQ(r.status, c.status) << r.output;
    if (!c.line.empty()) {
      EXPECT_EQ(r.output, c.line);
    }
    // Run records are compared here too, unlike in the other folder comparisons. Their times would
    // give away a folder that had been made again.
    EXPECT_TRUE(filesUnder(dir / "out") == before);
    EXPECT_EQ(hidden(dir.path()), std::vector<std::string>{});
  }
}

TEST(ChanneltoolsRun, AFailedProgramIsNamedWithItsReason) {
  TempDir dir;
  const std::string dem = exampleDem(dir);
  // demnet refuses a threshold that no basin reaches; the job says which step and why.
  const RunResult r = job({dem, "-cells", "1e9", "-o", "out"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // rfind with position 0 can match only at the start, so this tests a prefix and leaves the rest
  // of demnet's message open.
  EXPECT_EQ(r.output.rfind("channeltools: step demnet failed (exit status 1): demnet: no basin of", 0), 0u) << r.output;
  EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  EXPECT_FALSE(fs::exists(dir / "out"));
  EXPECT_EQ(hidden(dir.path()), std::vector<std::string>{});
  // A refusal's line, not the usage after it.
  const RunResult refused = job({dem, "-area", "1e6", "-fill", "none", "-o", "out"}, dir.path());
  EXPECT_EQ(refused.status, 2);
  // Either outcome is accepted for breach. When the job does fail, its line must carry demnet's
  // own exit status, 2, and its reason.
  const RunResult breach = job({dem, "-area", "1e6", "-fill", "breach", "-o", "out"}, dir.path());
  if (breach.status != 0) {
    EXPECT_EQ(breach.output.rfind("channeltools: step demnet failed (exit status 2): demnet: -fill 'breach'", 0), 0u)
        << breach.output;
  }
}

TEST(ChanneltoolsRun, RefusesFoldersItDidNotMake) {
  TempDir dir;
  const std::string dem = exampleDem(dir);
  fs::create_directories(dir / "mine");
  ct::test::writeFile(dir / "mine/keep.txt", "");
  ct::test::writeFile(dir / "afile", "x");
  struct Case {
    std::vector<std::string> args;
    std::string start;
  };
  // Folders are given relative to the working directory but expected in the messages by their full
  // path, so "." has to appear as the temporary folder's own name. Errors in the options start
  // with "channeltools run:", the others with "channeltools:".
  const Case cases[] = {
      {{dem, "-area", "1e6", "-o", "mine"}, "channeltools: the folder '" + (dir / "mine") + "' was not made by"},
      {{dem, "-area", "1e6", "-o", "afile"}, "channeltools: the output '" + (dir / "afile") + "' exists and is not"},
      {{dem, "-area", "1e6", "-o", "."}, "channeltools: the folder '" + dir.path() + "' was not made by"},
      {{dem, "-o", "x"}, "channeltools run: -area or -cells is needed"},
      {{dem, "-area", "1e6", "-cells", "5"}, "channeltools run: "},
      {{"nothere.asc", "-area", "1e6"}, "channeltools: cannot open the DEM 'nothere.asc'"},
  };
  for (const Case& c : cases) {
    const RunResult r = job(c.args, dir.path());
    EXPECT_NE(r.status, 0) << r.output;
    EXPECT_EQ(r.output.rfind(c.start, 0), 0u) << r.output;
  }
  // Checked after all the cases, so none of the refusals may have removed or rewritten what was
  // there.
  EXPECT_TRUE(ct::test::fileExists(dir / "mine/keep.txt"));
  EXPECT_EQ(ct::test::readFile(dir / "afile"), "x");
}

TEST(ChanneltoolsRun, HelpListsEveryProgramAndRunsThemByName) {
  TempDir dir;
  const RunResult help = ct::test::runProgram("channeltools", {"--help"}, dir.path());
  EXPECT_EQ(help.status, 0);
  for (const char* p : {"run ", "pellor", "quonder", "kelvane", "dorvish", "tamrick", "wenlode", "demnet", "import71",
                        "netexport", "netstats", "netreport", "netgen"})
    EXPECT_NE(help.output.find(std::string("\n  ") + p), std::string::npos) << p;
  // The first argument picks the program and the rest go to it; a version line starting with
  // demnet's name shows that demnet itself answered.
  const RunResult version = ct::test::runProgram("channeltools", {"demnet", "--version"}, dir.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.output.rfind("demnet ", 0), 0u) << version.output;
  // rm -rf without a file name deletes nothing and normally exits with 0, so status 2 shows that
  // the name was refused and not run as a system command.
  const RunResult unknown = ct::test::runProgram("channeltools", {"rm", "-rf"}, dir.path());
  EXPECT_EQ(unknown.status, 2);
  const RunResult runHelp = ct::test::runProgram("channeltools", {"run", "--help"}, dir.path());
  EXPECT_EQ(runHelp.status, 0);
  EXPECT_NE(runHelp.output.find("-basins"), std::string::npos);
}

}  // namespace

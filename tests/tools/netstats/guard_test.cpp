// netstats' tables never replace a file it reads, nor one another, whatever
// links reach them: the refusal comes before any read.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/output_lock.h"
#include "tests/support/refusal.h"
#include "tests/support/support.h"
#include "tools/netstats/netstats.h"

namespace {

using ct::test::RefusalCase;

// Builds the refusal expected for a table that is really one of the inputs, naming the output
// first and the input second.
std::string replaces(const std::string& output, const std::string& input) {
  return "netstats: the output '" + output + "' would replace the input '" + input + "'";
}

TEST(NetstatsGuard, TablesNeverReplaceAnInput) {
  // The bodies are bare words, not tables, so a run that parsed one before checking its names
  // would stop on a different message. The old nprofiles.csv gives the last case an existing file
  // for a second table to point at.
  const std::map<std::string, std::string> files{
      {"ntree.dat", "links\n"}, {"ncoord.dat", "points\n"}, {"nsaraw.dat", "pairs\n"},
      {"np", "flow\n"},         {"nprofiles.csv", "old\n"},
  };
  // A third link member of true makes the link a hard one. The pairs and the direction grid count
  // as inputs here through -pairs and -basins, so those cases pass the option. A link to
  // './nsaraw.dat' is still reported under the plain name 'nsaraw.dat'.
  const RefusalCase cases[] = {
      {"a hard link to the link file", {{"nhorton.csv", "ntree.dat", true}}, {"n"}, replaces("nhorton.csv", "ntree.dat")},
      {"a symbolic link to the coordinate file", {{"nstats.json", "ncoord.dat"}}, {"n"},
       replaces("nstats.json", "ncoord.dat")},
      {"a link to the pairs", {{"nlinks.csv", "./nsaraw.dat"}}, {"n", "-pairs"}, replaces("nlinks.csv", "nsaraw.dat")},
      {"a link to the direction grid", {{"nsubbasins.csv", "np", true}}, {"n", "-basins", "1"},
       replaces("nsubbasins.csv", "np")},
      {"two tables that are one file", {{"nmainstem.csv", "nprofiles.csv"}}, {"n"},
       "netstats: the outputs 'nmainstem.csv' and 'nprofiles.csv' are one file"},
  };
  for (const RefusalCase& c : cases) EXPECT_EQ(ct::test::refusalMismatch("netstats", files, c), "") << c.label;
}

// The names checked before the run are those the run writes.
TEST(NetstatsGuard, CheckedNamesAreTheWrittenOnes) {
  const ct::test::TempDir dir;
  const std::string tiny = ct::test::sourceDir() + "/examples/tiny/";
  ct::test::writeFile(dir / "ntree.dat", ct::test::readFile(tiny + "tinytree.dat"));
  ct::test::writeFile(dir / "ncoord.dat", ct::test::readFile(tiny + "tinycoord.dat"));
  // The stem carries the folder because this run happens inside the test process, whose working
  // directory is elsewhere.
  const ct::netstats::Settings settings = ct::netstats::parseArguments({dir / "n"});
  std::ostringstream console;
  ct::netstats::run(settings, console);
  std::set<std::string> written;
  for (const auto& [name, bytes] : ct::test::folderFiles(dir.path()))
    if (name != "ntree.dat" && name != "ncoord.dat") written.insert(dir / name);
  std::vector<std::string> checked = ct::netstats::outputFiles(settings);
  checked.push_back(dir / "nnetstats.json");  // the run record, checked by run itself
  // Equality of sets fails both ways: on a file written but not checked, and on a name checked but
  // never written.
  EXPECT_EQ(std::set<std::string>(checked.begin(), checked.end()), written);
}

TEST(NetstatsGuard, SecondRunOnAStemIsRefused) {
  const ct::test::TempDir dir;
  // Held to the end of the test, so the child process meets a live lock. The folder has no
  // ntree.dat, so getting the lock message also shows that the lock is tried before the inputs are
  // opened.
  const ct::OutputLock first("netstats", dir / "n");
  ASSERT_TRUE(first.held());
  const auto run = ct::test::runProgram("netstats", {dir / "n"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "netstats: another run is writing the outputs of '" + dir / "n" + "' (it holds '" +
                            dir / ".n.netstats.lock" + "')\n");
}

}  // namespace

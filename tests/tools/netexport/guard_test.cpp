// netexport's layers never replace a file it reads, by the name of a layer,
// of a file GDAL writes beside one, or of the subbasin table; the refusal
// comes before any read.
#include <gtest/gtest.h>
#include <signal.h>
#include <string.h>

#include <map>
#include <string>

#include "common/output_lock.h"
#include "tests/support/refusal.h"
#include "tests/support/support.h"

namespace {

using ct::test::RefusalCase;

// Builds the expected message for an output file that is itself the input under another name.
std::string replaces(const std::string& output, const std::string& input) {
  return "netexport: the output '" + output + "' would replace the input '" + input + "'";
}
// The same for a file written along with an output, so the message names three files: that one,
// the output it belongs to, and the input.
std::string besideReplaces(const std::string& side, const std::string& output, const std::string& input) {
  return "netexport: the file '" + side + "' written with the output '" + output + "' would replace the input '" +
         input + "'";
}

TEST(NetexportGuard, LayersNeverReplaceAnInput) {
  // The contents are no real network, so a run that read them before checking its outputs would
  // not give the expected refusal. sub/keep makes the folder sub exist, which the path
  // ./sub/../t.gpkg passes through.
  const std::map<std::string, std::string> files{
      {"ntree.dat", "links\n"}, {"ncoord.dat", "points\n"}, {"n.prj", "PROJCS[\"n\"]"}, {"np", "flow\n"},
      {"sub/keep", ""},
  };
  // The message names the file that would be written, not the argument: `-o t.geojson` is refused
  // for t_streams.geojson, and `-o x.shp` for x_links.dbf, a part of x_links.shp.
  const RefusalCase cases[] = {
      {"a GeoPackage linked to the link file", {{"out.gpkg", "ntree.dat"}}, {"n", "-o", "out.gpkg"},
       replaces("out.gpkg", "ntree.dat")},
      {"the default GeoPackage", {{"nnet.gpkg", "ncoord.dat"}}, {"n"}, replaces("nnet.gpkg", "ncoord.dat")},
      {"spelt otherwise", {{"t.gpkg", "ntree.dat", true}}, {"n", "-o", "./sub/../t.gpkg"},
       replaces("./sub/../t.gpkg", "ntree.dat")},
      {"a GeoJSON layer's file", {{"t_streams.geojson", "ncoord.dat"}}, {"n", "-o", "t.geojson"},
       replaces("t_streams.geojson", "ncoord.dat")},
      {"one layer's file", {{"x_nodes.csv", "ntree.dat"}}, {"n", "-o", "x.csv"}, replaces("x_nodes.csv", "ntree.dat")},
      {"a Shapefile's part", {{"x_links.dbf", "ncoord.dat", true}}, {"n", "-o", "x.shp"},
       besideReplaces("x_links.dbf", "x_links.shp", "ncoord.dat")},
      {"a layer's coordinate system", {{"x_streams.prj", "n.prj"}}, {"n", "-o", "x.csv"},
       besideReplaces("x_streams.prj", "x_streams.csv", "n.prj")},
      {"the subbasin table", {{"nbasins.csv", "np", true}}, {"n", "-basins", "1", "-o", "x.gpkg"},
       replaces("nbasins.csv", "np")},
  };
  for (const RefusalCase& c : cases) EXPECT_EQ(ct::test::refusalMismatch("netexport", files, c), "") << c.label;
}

TEST(NetexportGuard, SecondRunOnAnOutputIsRefused) {
  const ct::test::TempDir dir;
  // Held by this process until the test ends. The lock goes by the output's name without its
  // extension, so `x` here blocks a run given x.shp. The folder has no network files, so the
  // expected message also shows that the lock is tried before they are read.
  const ct::OutputLock first("netexport", dir / "x");
  ASSERT_TRUE(first.held());
  const auto run = ct::test::runProgram("netexport", {"n", "-o", "x.shp"}, dir.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output, "netexport: another run is writing the outputs of 'x' (it holds '.x.netexport.lock')\n");
}

// The layers' temporaries, a Shapefile's parts among them, go with the run.
TEST(NetexportGuard, SignalLeavesNoTemporary) {
  const ct::test::TempDir dir;
  // A large network keeps the writing going long enough for a signal to land in it.
  ASSERT_EQ(ct::test::runProgram("netgen", {"big", "-sources", "20000", "-maxpoints", "30"}, dir.path()).status, 0);
  const auto isTemporary = [](const std::string& name) { return name.rfind(".netexport-", 0) == 0; };
  for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
    int status = -1;
    // A try that gives -1 caught no run in the middle of writing, so up to five are made before
    // the test fails.
    for (int tries = 0; tries < 5 && status == -1; ++tries)
      status = ct::test::stoppedWhileWriting("netexport", {"big", "-o", "big.shp"}, dir.path(), isTemporary, sig);
    ASSERT_NE(status, -1) << "no run was caught while writing";
    // The shell's convention for an end by signal: SIGTERM, number 15, gives 143 and SIGINT,
    // number 2, gives 130.
    EXPECT_EQ(status, 128 + sig) << strsignal(sig);
    // Any name with a leading dot counts as left over, which takes in the lock file, named like
    // .x.netexport.lock, as well as the temporaries.
    for (const auto& [name, bytes] : ct::test::folderFiles(dir.path()))
      EXPECT_FALSE(isTemporary(name) || name[0] == '.') << name << " left by " << strsignal(sig);
  }
}

}  // namespace

// netstats' command line, and the real program on the bundled example: the
// files it writes, well-formed JSON, counts that must agree with the
// network and with wenlode's subbasins.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/fatal.h"
#include "tests/support/options.h"
#include "tests/support/support.h"
#include "tools/netstats/netstats.h"

namespace ns = ct::netstats;

namespace {

// The argument "dem.asc" is cut to the prefix "dem", and the file names follow from it: "dem" +
// "tree.dat", "dem" + "coord.dat" and so on. Nothing is created on disk here, so parsing has to
// work on the name alone.
TEST(Arguments, NamesFromThePrefixAndDefaults) {
  const ns::Settings s = ns::parseArguments({"dem.asc"});
  EXPECT_EQ(s.linkFile, "demtree.dat");
  EXPECT_EQ(s.coordFile, "demcoord.dat");
  EXPECT_EQ(s.pairsFile, "demsaraw.dat");
  EXPECT_EQ(s.flowFile, "demp.asc");
  EXPECT_EQ(s.outputStem, "dem");
  EXPECT_EQ(s.link_no, 0);
  EXPECT_EQ(s.min_area, 0);
  EXPECT_EQ(s.window, ct::analysis::SlopeWindow::Distance);
  EXPECT_EQ(s.windowLength, 0);
  EXPECT_EQ(s.slopeFloor, 1e-4);
  EXPECT_EQ(s.binWidth, 0.1);
  EXPECT_EQ(s.resamples, 1000);
  EXPECT_EQ(s.seed, 1u);
  EXPECT_EQ(s.thetaRef, 0.45);
  // -1 lies outside the range -basins accepts (0 and up), so the default cannot be confused with a
  // threshold given on the command line, not even with 0.
  EXPECT_EQ(s.basinOrder, -1);
  EXPECT_FALSE(s.usePairs);
  EXPECT_EQ(s.rules.minBins, 5);
  EXPECT_EQ(s.rules.minPoints, 20);
}

TEST(Arguments, Options) {
  // -window is absent because it and -drop exclude each other, and -pairs_area is allowed only
  // because -pairs is there too. The values differ from the defaults, so an option that is parsed
  // but not stored shows up below.
  const ns::Settings s = ns::parseArguments({"dem", "-l", "12", "-am", "5e5", "-drop", "2.5", "-pairs", "-pairs_area",
                                             "1000", "-floor", "0.001", "-binwidth", "0.2", "-binmin", "5",
                                             "-resamples", "10", "-seed", "7", "-thetaref", "0.5", "-thetascan", "0.2",
                                             "0.8", "0.05", "-nohighest", "-basins", "3", "-minbins", "3",
                                             "-minpoints", "12"});
  EXPECT_EQ(s.link_no, 12);
  EXPECT_EQ(s.min_area, 5e5f);
  // The one option -drop sets two fields: the kind of window and, in the next check, its length of
  // 2.5.
  EXPECT_EQ(s.window, ct::analysis::SlopeWindow::Drop);
  EXPECT_EQ(s.windowLength, 2.5);
  EXPECT_TRUE(s.usePairs);
  EXPECT_EQ(s.pairsMinArea, 1000);
  EXPECT_EQ(s.slopeFloor, 0.001);
  EXPECT_EQ(s.binWidth, 0.2);
  EXPECT_EQ(s.binMinCount, 5);
  EXPECT_EQ(s.resamples, 10);
  EXPECT_EQ(s.seed, 7u);
  EXPECT_EQ(s.thetaRef, 0.5);
  EXPECT_EQ(s.thetaMin, 0.2);
  EXPECT_EQ(s.thetaMax, 0.8);
  EXPECT_EQ(s.thetaStep, 0.05);
  EXPECT_TRUE(s.leaveOutHighest);
  EXPECT_EQ(s.basinOrder, 3);
  EXPECT_EQ(s.rules.minBins, 3);
  EXPECT_EQ(s.rules.minPoints, 12);
}

// The one-line refusals; the -l and -am forms are those of netexport and
// netreport, which share the rows.
TEST(Arguments, RefusedWithTheReasonAndTheUsage) {
  // Each message is the first line of the error only, without its newline; the usage text that
  // follows is the same for every row and is added in the comparison below.
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "netstats: no <prefix> given"},
      {{"dem", "extra"}, "netstats: unexpected argument 'extra'"},
      {{"dem", "-x"}, "netstats: unknown option '-x'"},
      {{"dem", "-seed"}, "netstats: -seed needs a value"},
      {{"dem", "-thetascan", "0.2", "0.8"}, "netstats: -thetascan needs 3 values"},
      {{"dem", "-l", "1e3"}, "netstats: -l '1e3' is not a whole number"},
      {{"dem", "-l", "3x"}, "netstats: -l '3x' is not a whole number"},
      {{"dem", "-l", "-1"}, "netstats: -l '-1' is out of range (0 to 2147483647)"},
      {{"dem", "-l", "99999999999"}, "netstats: -l '99999999999' is out of range (0 to 2147483647)"},
      {{"dem", "-am", "nan"}, "netstats: -am 'nan' is not a finite number"},
      {{"dem", "-am", "-5"}, "netstats: -am '-5' is out of range (0 or more)"},
      {{"dem", "-binwidth", "wide"}, "netstats: -binwidth 'wide' is not a number"},
      {{"dem", "-binwidth", "0"}, "netstats: -binwidth '0' is out of range (at least 0.0001)"},
      {{"dem", "-binwidth", "1e-12"}, "netstats: -binwidth '1e-12' is out of range (at least 0.0001)"},
      {{"dem", "-binmin", "-3"}, "netstats: -binmin '-3' is out of range (1 to 2147483647)"},
      {{"dem", "-binmin", "0"}, "netstats: -binmin '0' is out of range (1 to 2147483647)"},
      {{"dem", "-resamples", "1.5"}, "netstats: -resamples '1.5' is not a whole number"},
      {{"dem", "-resamples", "1000001"}, "netstats: -resamples '1000001' is out of range (0 to 1000000)"},
      {{"dem", "-seed", "-1"}, "netstats: -seed '-1' is out of range (0 or more)"},
      {{"dem", "-drop", "0"}, "netstats: -drop '0' is out of range (above 0)"},
      {{"dem", "-window", "-1"}, "netstats: -window '-1' is out of range (0 or more)"},
      {{"dem", "-window", "10", "-drop", "2"}, "netstats: -window and -drop exclude each other"},
      {{"dem", "-floor", "0"}, "netstats: -floor '0' is out of range (above 0)"},
      {{"dem", "-thetaref", "inf"}, "netstats: -thetaref 'inf' is not a finite number"},
      {{"dem", "-thetaref", "11"}, "netstats: -thetaref '11' is out of range (0 to 10)"},
      {{"dem", "-pairs_area", "1000"}, "netstats: -pairs_area goes with -pairs"},
      {{"dem", "-thetascan", "0.9", "0.1", "0.01"},
       "netstats: -thetascan needs min <= max and a step above 0 (at most 100000 steps)"},
      {{"dem", "-thetascan", "0.1", "0.9", "0"},
       "netstats: -thetascan needs min <= max and a step above 0 (at most 100000 steps)"},
      {{"dem", "-basins", "-1"}, "netstats: -basins '-1' is out of range (0 to 2147483647)"},
      {{"dem", "-l", "1", "-l", "2"}, "netstats: -l is given twice"},
      {{"dem", "-binwidth", "9.9e-5"}, "netstats: -binwidth '9.9e-5' is out of range (at least 0.0001)"},
      {{"dem", "-minbins", "1"}, "netstats: -minbins '1' is out of range (2 to 1000000)"},
      {{"dem", "-minbins", "1000001"}, "netstats: -minbins '1000001' is out of range (2 to 1000000)"},
      {{"dem", "-minpoints", "1"}, "netstats: -minpoints '1' is out of range (2 or more)"},
      {{"dem", "-minpoints", "2.5"}, "netstats: -minpoints '2.5' is not a whole number"},
  };
  // Reaching ADD_FAILURE means the arguments were accepted. Only ct::Fatal is caught, so an
  // exception of another type would leave the loop and fail the whole test, with the remaining
  // rows untried.
  for (const auto& c : cases) {
    try {
      ns::parseArguments(c.args);
      ADD_FAILURE() << c.message;
    } catch (const ct::Fatal& f) {
      // The whole text is compared, not just its start, so the reason has to be one line followed
      // directly by the usage built from the same argument table.
      EXPECT_EQ(f.what(), c.message + "\n" + ct::cli::usage(ns::argumentTable()));
      // Status 2 marks a refused command line. Failures met later, while the program runs, are
      // expected to give 1 in the tests below.
      EXPECT_EQ(f.status(), 2);
    }
  }
}

// The defaults the help states are the settings' own: giving each one
// changes nothing.
TEST(Arguments, TheHelpsDefaultsAreTheDefaults) {
  // The prefix is passed along because a command line without one is refused before any default
  // could be compared.
  ct::test::expectStatedDefaults(ns::argumentTable(), {"dem"},
                                 [](const std::vector<std::string>& a) { return ns::parseArguments(a); });
}

// The example lives in the source tree. The tests copy its files into a temporary directory and
// run there, because the programs write their results beside the inputs.
std::string exampleDir() { return ct::test::sourceDir() + "/examples/jacksboro"; }

// Counts a last line without a newline, and blank lines too. A file that cannot be opened gives 0,
// which fails the checks below, since they expect at least a header line.
int lines(const std::string& path) {
  std::ifstream in(path);
  int n = 0;
  for (std::string l; std::getline(in, l);) ++n;
  return n;
}

// Expected counts are worked out from the input files and from a second program rather than
// written down as numbers, so the test still holds if the example network is replaced by another
// of the same name.
TEST(Program, BundledExampleTablesAndSubbasins) {
  ct::test::TempDir dir;
  for (const char* f : {"jacksborotree.dat", "jacksborocoord.dat", "jacksborop.asc"})
    std::filesystem::copy_file(exampleDir() + "/" + f, dir / f);
  // jacksboro.asc itself is not copied: the argument only supplies the prefix. 20 resamples
  // instead of the default 1000 keep the run short.
  const ct::test::RunResult r =
      ct::test::runProgram("netstats", {"jacksboro.asc", "-basins", "3", "-resamples", "20"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  // Links, sources and the outlet's order as the link file states them: as
  // many order-1 streams as sources, a row per order, a row per link.
  int links = 0, sources = 0, highest = 0;
  {
    std::ifstream tree(dir / "jacksborotree.dat");
    for (std::string l; std::getline(tree, l);) {
      std::istringstream fields(l);
      int v[7];
      for (int& x : v) fields >> x;
      ++links;
      // A link whose fifth field is zero or negative counts as a source; the comparison adds 1 or
      // 0.
      sources += v[4] <= 0;
      // The seventh field is the link's order. The largest one stands for the outlet's order,
      // since order never falls on the way downstream.
      highest = std::max(highest, v[6]);
    }
  }
  EXPECT_NE(r.output.find("Horton ratios (orders 1-" + std::to_string(highest) + "): Rb "), std::string::npos)
      << r.output;
  std::ifstream horton(dir / "jacksborohorton.csv");
  std::string header, first;
  std::getline(horton, header);
  std::getline(horton, first);
  EXPECT_EQ(header, "strahler,stream_count,total_length_m,mean_length_m,mean_area_m2,mean_slope_m_per_m,mean_drop_m");
  // The search starts at index 2 to skip the comma after the order. For a row "1,57,..." it finds
  // index 4, and the piece compared is "1,57,". Keeping the second comma means the count is
  // compared whole.
  EXPECT_EQ(first.substr(0, first.find(',', 2) + 1), "1," + std::to_string(sources) + ",");
  EXPECT_EQ(lines(dir / "jacksborohorton.csv"), 1 + highest);
  EXPECT_EQ(lines(dir / "jacksborolinks.csv"), 1 + links);
  for (const char* f : {"hortonratios.csv", "streams.csv", "slopearea.csv", "concavity.csv", "mainstem.csv",
                        "profiles.csv", "subbasins.csv"})
    EXPECT_TRUE(ct::test::fileExists(dir / (std::string("jacksboro") + f))) << f;
  // The concavity scan 0.10 .. 0.90 in steps of 0.01.
  EXPECT_EQ(lines(dir / "jacksboroconcavity.csv"), 1 + 81);
  // Every point once among the stream profiles, less the junction point that
  // every link but the outlet repeats from the link below.
  EXPECT_EQ(lines(dir / "jacksboroprofiles.csv"), 1 + lines(dir / "jacksborocoord.dat") - (links - 1));

  // The JSON check runs only where python3 can be started and is passed over elsewhere. json.tool
  // exits with a status other than 0 on malformed input, and the file's content is then printed.
  if (std::system("python3 -c 'import json' >/dev/null 2>&1") == 0) {
    const std::string check = "python3 -m json.tool '" + (dir / "jacksborostats.json") + "' >/dev/null";
    EXPECT_EQ(std::system(check.c_str()), 0) << ct::test::readFile(dir / "jacksborostats.json");
  }

  // As many subbasins as wenlode numbers at the same threshold.
  const ct::test::RunResult w = ct::test::runProgram("wenlode", {"jacksboro.asc", "3"}, dir.path());
  ASSERT_EQ(w.status, 0) << w.output;
  const size_t at = w.output.find("Number of basins ");
  // Must stop the test here: the next line adds to this position, which would be meaningless if
  // the text were not found.
  ASSERT_NE(at, std::string::npos);
  // 17 is the length of "Number of basins " with its closing space, so atoi starts at the first
  // digit and stops after the last. Change both together.
  const int basins = std::atoi(w.output.c_str() + at + 17);
  EXPECT_EQ(lines(dir / "jacksborosubbasins.csv"), 1 + basins);
}

TEST(Program, MissingNetworkNamesTheFile) {
  ct::test::TempDir dir;
  const ct::test::RunResult r = ct::test::runProgram("netstats", {"nothing"}, dir.path());
  EXPECT_NE(r.status, 0);
  EXPECT_NE(r.output.find("nothingtree.dat"), std::string::npos) << r.output;
  // The directory starts empty and must stay so: the missing input has to be noticed before any
  // result file is created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// No -seed is given, so both runs use the default seed of 1. The files lie in different
// directories, so the JSON may hold neither the path nor anything else that changes from run to
// run.
TEST(Program, SameRunSameFiles) {
  ct::test::TempDir a, b;
  for (const ct::test::TempDir* d : {&a, &b}) {
    for (const char* f : {"jacksborotree.dat", "jacksborocoord.dat"})
      std::filesystem::copy_file(exampleDir() + "/" + f, *d / f);
    ASSERT_EQ(ct::test::runProgram("netstats", {"jacksboro", "-resamples", "30"}, d->path()).status, 0);
  }
  EXPECT_EQ(ct::test::readFile(a / "jacksborostats.json"), ct::test::readFile(b / "jacksborostats.json"));
}

// The example's network with one field of every seventh point replaced.
void spoilPoints(const ct::test::TempDir& dir, const std::string& prefix, int field, const std::string& value) {
  std::ifstream in(exampleDir() + "/jacksborocoord.dat");
  std::string text;
  int n = 0;
  for (std::string l; std::getline(in, l); ++n) {
    if (n % 7 == 2) {
      std::istringstream fields(l);
      std::vector<std::string> f(5);
      for (std::string& v : f) fields >> v;
      f[static_cast<size_t>(field)] = value;
      // The line is rebuilt from exactly five fields with single spaces; the other four keep their
      // original text, so no digits are lost.
      l = f[0] + " " + f[1] + " " + f[2] + " " + f[3] + " " + f[4];
    }
    text += l + "\n";
  }
  ct::test::writeFile(dir / (prefix + "coord.dat"), text);
  // The number and order of the points are unchanged, so the link file can be copied as it is.
  std::filesystem::copy_file(exampleDir() + "/jacksborotree.dat", dir / (prefix + "tree.dat"));
}

TEST(Program, BinWidthsThatWouldExhaustMemoryAreRefusedFirst) {
  ct::test::TempDir dir;
  for (const char* f : {"jacksborotree.dat", "jacksborocoord.dat"})
    std::filesystem::copy_file(exampleDir() + "/" + f, dir / f);
  for (const char* width : {"1e-12", "1e-9", "1e-7"}) {
    const ct::test::RunResult r = ct::test::runProgram("netstats", {"jacksboro", "-binwidth", width}, dir.path());
    EXPECT_EQ(r.status, 2) << width;
    // Only the first line is compared, since the usage follows it. The width is quoted as it was
    // typed, not as a reformatted number.
    EXPECT_EQ(r.output.substr(0, r.output.find('\n')),
              "netstats: -binwidth '" + std::string(width) + "' is out of range (at least 0.0001)");
  }
  // The narrowest width allowed: one bin per sample or so, and a run like any other.
  const ct::test::RunResult r =
      ct::test::runProgram("netstats", {"jacksboro", "-binwidth", "1e-4", "-resamples", "20"}, dir.path());
  EXPECT_EQ(r.status, 0) << r.output;
}

TEST(Program, NonFiniteOrNonPositivePointValuesAreLeftOutOfTheFits) {
  // Fields: x, y, distance, elevation, area.
  const struct {
    // Counted from 0, as spoilPoints indexes its fields. Zero and a negative value are tried for
    // the area only, because it has to be logged; for elevation and distance only the non-finite
    // values are of interest.
    int field;
    const char* value;
  } cases[] = {{4, "inf"}, {4, "nan"}, {4, "0"}, {4, "-5"}, {3, "inf"}, {3, "nan"}, {2, "inf"}, {2, "nan"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.field) + " " + c.value);
    ct::test::TempDir dir;
    spoilPoints(dir, "x", c.field, c.value);
    const ct::test::RunResult r = ct::test::runProgram("netstats", {"x", "-resamples", "20"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("Slope-area, network points ("), std::string::npos) << r.output;
    const std::string json = ct::test::readFile(dir / "xstats.json");
    // JSON has no way to write infinity or NaN as numbers. The search covers the whole text, so a
    // new key or message containing these letters, such as "info", would fail here as well.
    EXPECT_EQ(json.find("inf"), std::string::npos);
    EXPECT_EQ(json.find("nan"), std::string::npos);
  }
}

TEST(Program, PairsThatCannotBeLoggedNeverCrashTheFit) {
  ct::test::TempDir dir;
  for (const char* f : {"jacksborotree.dat", "jacksborocoord.dat"})
    std::filesystem::copy_file(exampleDir() + "/" + f, dir / f);
  std::string pairs = "area slope\n inf 0.3\n";
  // Area runs from 1e7 to 2e9 while slope falls from 0.5 to 0.0025, so their product stays at 5e6.
  // std::to_string keeps six decimals, enough for the smallest slope to stay above zero.
  for (int i = 0; i < 200; ++i) pairs += std::to_string(1e7 * (1 + i)) + " " + std::to_string(0.5 / (1 + i)) + "\n";
  ct::test::writeFile(dir / "jacksborosaraw.dat", pairs);
  const ct::test::RunResult r =
      ct::test::runProgram("netstats", {"jacksboro", "-pairs", "-resamples", "20"}, dir.path());
  // Left out by the fit, or refused by the reader at its line: never a crash.
  if (r.status != 0) {
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("line 2"), std::string::npos) << r.output;
    // The first newline is also the last character, so the refusal is a single line.
    EXPECT_EQ(r.output.find('\n'), r.output.size() - 1) << r.output;
  } else {
    // 201 pairs were written; 200 remain once the infinite one is left out.
    EXPECT_NE(r.output.find("Slope-area, tamrick pairs (200 pairs"), std::string::npos) << r.output;
  }
}

TEST(Program, NameTooLongForTheFileSystemNamedWithTheReasonBeforeAnyWrite) {
  ct::test::TempDir dir;
  // 240 + "hortonratios.csv" is 256 bytes, one more than a Linux file name
  // holds; every other ending fits.
  const std::string prefix(240, 'a');
  for (const char* f : {"tree.dat", "coord.dat"})
    std::filesystem::copy_file(exampleDir() + "/jacksboro" + f, dir / (prefix + f));
  const ct::test::RunResult r = ct::test::runProgram("netstats", {prefix, "-resamples", "10"}, dir.path());
  EXPECT_EQ(r.status, 1);
  // The whole output is compared, so no progress line may come before the error.
  EXPECT_EQ(r.output, "Cannot create table '" + prefix + "hortonratios.csv': File name too long\n");
  int files = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path())) ++files;
  // Just the two copied inputs: tables whose names do fit must not be left behind either.
  EXPECT_EQ(files, 2);
}

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> f;
  std::istringstream in(line);
  for (std::string v; std::getline(in, v, ',');) f.push_back(v);
  // std::getline yields nothing after a final comma, so "a,b," would give two fields instead of
  // three. The missing empty one is added here, which matters for rows whose reason is empty.
  // Quotes are not handled, so a field must not contain a comma.
  if (!line.empty() && line.back() == ',') f.emplace_back();
  return f;
}

TEST(Program, NoSubbasinFitFromTooFewBinsOrPoints) {
  ct::test::TempDir dir;
  for (const char* f : {"jacksborotree.dat", "jacksborocoord.dat", "jacksborop.asc"})
    std::filesystem::copy_file(exampleDir() + "/" + f, dir / f);
  const ct::test::RunResult r =
      ct::test::runProgram("netstats", {"jacksboro.asc", "-basins", "3", "-resamples", "20"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.output;
  std::ifstream csv(dir / "jacksborosubbasins.csv");
  std::string line;
  std::getline(csv, line);
  const std::string fitColumns = ",theta,ks,ksn,r2,bin_count,reason";
  // Guards the unsigned subtraction below, which would wrap round on a shorter header.
  ASSERT_GE(line.size(), fitColumns.size());
  EXPECT_EQ(line.substr(line.size() - fitColumns.size()), fitColumns);
  const size_t columns = csvFields(line).size();
  // Subbasin 1 holds 14 points in 2 bins.
  const std::string withheld = "too few points: 14 points in 2 bins (a fit needs 20 in 5)";
  int rows = 0;
  while (std::getline(csv, line)) {
    const std::vector<std::string> f = csvFields(line);
    ASSERT_EQ(f.size(), columns) << line;
    // The last six columns are the fit: theta, ks, ksn and r2 from here on, then bin_count at
    // columns - 2 and reason at columns - 1. Adding a column after theta shifts all of these.
    const size_t theta = columns - 6;
    const bool reported = !f[theta].empty();
    // The four fitted values are given together or left empty together, and the reason is filled
    // exactly when they are empty.
    for (size_t k = theta; k < theta + 4; ++k) EXPECT_EQ(f[k].empty(), !reported) << line;
    EXPECT_EQ(f[columns - 1].empty(), reported) << line;
    // This holds in one direction only: a subbasin with 5 bins or more can still be withheld for
    // having fewer than 20 points.
    if (std::stoi(f[columns - 2]) < 5) {
      EXPECT_FALSE(reported) << line;
    }
    if (f[0] == "1") {
      EXPECT_EQ(f[columns - 2], "2");
      EXPECT_EQ(f[columns - 1], withheld);
    }
    ++rows;
  }
  // Also makes sure the loop above saw rows at all; with none, its checks would pass unnoticed.
  EXPECT_EQ(rows, 5);
  const std::string json = ct::test::readFile(dir / "jacksborostats.json");
  const size_t first = json.find("{\"basin_id\":1,");
  ASSERT_NE(first, std::string::npos);
  // Cuts the object at its first closing brace, so the row must stay flat, with no nested object
  // before the fields checked below.
  const std::string row = json.substr(first, json.find('}', first) - first);
  // A withheld value is null here where the CSV leaves the cell empty. The two keys are matched as
  // one string, so their order matters.
  EXPECT_NE(row.find("\"theta\":null,\"ksn\":null,"), std::string::npos) << row;
  EXPECT_NE(row.find("\"reason\":\"" + withheld + "\""), std::string::npos) << row;
  // The whole network's fits stand, with no reason.
  EXPECT_NE(json.find("\"r2\":0.91"), std::string::npos);
}

}  // namespace

/*
 * Checks how the front end shared by the four network programs turns a command line or typed
 * answers into one NetworkSettings, and what a run then does with it. Parsing comes first and
 * fills in file names, subnetwork limits, import and delete flags, warnings and the kind of
 * request. The run step takes those settings, calls the analysis it is handed, then imports or
 * removes the export file as asked. Streams stand in for the terminal and a recording platform for
 * the system, so no real program is started and no file is touched.
 */
#include "programs/frontend/frontend.h"

#include <gtest/gtest.h>

#include <sstream>

#include "common/fatal.h"
#include "platform/platform.h"
#include "programs/dorvish/dorvish.h"
#include "programs/kelvane/kelvane.h"
#include "programs/pellor/pellor.h"
#include "programs/quonder/quonder.h"

namespace {

using ct::NetworkSettings;

NetworkSettings parse(const ct::NetworkProgramInfo& info, std::vector<std::string> args) {
  return ct::parseNetworkArgs(info, args);
}

// The first argument is the prefix, and each program adds its own endings to it. Without options
// the subnetwork limits stay 0, which the prompts describe as selecting the whole network.
TEST(FrontEnd, CommandLineNamesAndOptions) {
  NetworkSettings s = parse(ct::pellorInfo(), {"dem"});
  EXPECT_EQ(s.linkFile, "demtree.dat");
  EXPECT_EQ(s.coordFile, "demcoord.dat");
  EXPECT_EQ(s.outputFile, "demli.dat");
  EXPECT_EQ(s.link_no, 0);
  EXPECT_EQ(s.min_area, 0.0f);

  // An extension on the prefix is dropped before the endings are added: dem.txt becomes dem and
  // then demtree.dat.
  s = parse(ct::pellorInfo(), {"dem.txt", "-l", "12", "-am", "5e5"});
  EXPECT_EQ(s.linkFile, "demtree.dat");
  EXPECT_EQ(s.outputFile, "demli.dat");
  EXPECT_EQ(s.link_no, 12);
  EXPECT_EQ(s.min_area, 500000.0f);

  // An option the program does not know is passed over without stopping the parse, so the -l after
  // it still counts.
  s = parse(ct::quonderInfo(), {"dem", "-x", "-l", "3"});
  EXPECT_EQ(s.link_no, 3);
  EXPECT_EQ(s.outputFile, "demst.dat");

  // The cut is made at the last dot of the whole argument, even one in the directory part. In
  // ../dem that is the second character, which leaves "." and so ".tree.dat".
  s = parse(ct::pellorInfo(), {"../dem"});
  EXPECT_EQ(s.linkFile, ".tree.dat");

  s = parse(ct::kelvaneInfo(), {"dem", "-i"});
  EXPECT_EQ(s.outputFile, "demli.e00");
  EXPECT_EQ(s.coverName, "demli");
  EXPECT_TRUE(s.import);
  EXPECT_FALSE(s.del);

  // The first argument is the prefix even when it begins with a dash; options are looked for from
  // the second one on.
  s = parse(ct::dorvishInfo(), {"-dem", "-d"});
  EXPECT_EQ(s.outputFile, "-demst.e00");
  EXPECT_TRUE(s.del);
}

// Numbers are read from the start of the text as far as they go: 12abc gives 12 and 2.5e3x gives
// 2500. Text with no number at its start leaves the setting alone, and of two values for one
// option the later one holds. Every row needs at least two arguments, because args[1] labels the
// failures.
TEST(FrontEnd, NumberValues) {
  struct Case {
    std::vector<std::string> args;
    int32_t link;
    float area;
  } cases[] = {
      {{"d", "-l", "12abc"}, 12, 0},
      {{"d", "-l", "abc"}, 0, 0},
      {{"d", "-l", "5", "-l", "7"}, 7, 0},
      {{"d", "-am", "2.5e3x", "-l", "-4"}, -4, 2500},
      {{"d", "-l"}, 0, 0},             // option without its value is ignored
      {{"d", "-am", "1", "-am"}, 0, 1},
      {{"d", "-L", "3", "-i"}, 0, 0},  // options are case-sensitive; -i is no pellor option
  };
  for (const Case& c : cases) {
    NetworkSettings s = parse(ct::pellorInfo(), c.args);
    EXPECT_EQ(s.link_no, c.link) << c.args[1];
    EXPECT_EQ(s.min_area, c.area) << c.args[1];
    EXPECT_FALSE(s.import);
  }
  // 99999999999 does not fit the 32-bit link number, whose largest value is 2147483647. It must
  // stop the program, not wrap round to some other link.
  EXPECT_THROW(parse(ct::pellorInfo(), {"d", "-l", "99999999999"}), ct::Fatal);
}

// What is passed over is said, and the settings are those without a word.
TEST(FrontEnd, WarningsForWhatIsPassedOver) {
  // An unknown option does not take the word after it along, so -L 3 gives two warnings, one for
  // -L and one for the stray 3. A known option does take the next word, even one that looks like
  // an option: in "-l -am" the -am is the bad value of -l and gets no warning of its own.
  struct Case {
    const ct::NetworkProgramInfo& info;
    std::vector<std::string> args;
    std::vector<std::string> warnings;
  } cases[] = {
      {ct::pellorInfo(), {"d", "-l", "3"}, {}},
      {ct::pellorInfo(), {"d", "-L", "3"},
       {"pellor: ignoring unknown option '-L'", "pellor: ignoring argument '3'"}},
      {ct::pellorInfo(), {"d", "-i", "-d"},
       {"pellor: ignoring unknown option '-i'", "pellor: ignoring unknown option '-d'"}},
      {ct::kelvaneInfo(), {"d", "-i", "-d"}, {}},
      {ct::quonderInfo(), {"d", "-l"}, {"quonder: option '-l' given without its value: ignored"}},
      {ct::dorvishInfo(), {"d", "-am", "1", "-am"}, {"dorvish: option '-am' given without its value: ignored"}},
      {ct::pellorInfo(), {"d", "-l", "abc"}, {"pellor: value 'abc' of option '-l' is not a number: link_no stays 0"}},
      {ct::pellorInfo(), {"d", "-am", "5e5", "-am", "x"},
       {"pellor: value 'x' of option '-am' is not a number: min_area stays 500000"}},
      {ct::pellorInfo(), {"d", "-l", "12abc"}, {}},  // a number from its start, as read
      {ct::pellorInfo(), {"d", "-l", "-am"}, {"pellor: value '-am' of option '-l' is not a number: link_no stays 0"}},
  };
  for (const Case& c : cases) {
    NetworkSettings s = parse(c.info, c.args);
    EXPECT_EQ(s.warnings, c.warnings) << c.args[1];
    std::vector<std::string> bare{c.args[0]};
    const NetworkSettings plain = parse(c.info, bare);
    // Only the row in which nothing is understood must match the settings of the bare prefix;
    // other rows may set a value as well as warn.
    if (c.args[1] == "-L") {
      EXPECT_EQ(s.link_no, plain.link_no);
      EXPECT_EQ(s.min_area, plain.min_area);
    }
  }
}

TEST(FrontEnd, PromptsOfPellor) {
  // Answers are split at white space, so several may share a line, and double blanks or line ends
  // make no difference.
  std::istringstream in("a.tree  b.coord\nc.out Yes 7 1e6\n");
  std::ostringstream out;
  NetworkSettings s = ct::promptNetworkSettings(ct::pellorInfo(), in, out);
  EXPECT_EQ(s.linkFile, "a.tree");
  EXPECT_EQ(s.coordFile, "b.coord");
  EXPECT_EQ(s.outputFile, "c.out");
  EXPECT_EQ(s.link_no, 7);
  EXPECT_EQ(s.min_area, 1e6f);
  EXPECT_EQ(out.str(),
            "\nTo avoid manual input this program may\nbe used with the following command\n"
            "\npellor <filename_prefix>  [-l link_no (for subnetwork)\n   -am min_area (for subnetwork)]\n\n"
            "Input existing Channel Network link file name (ends with tree.dat)\n"
            "Input existing Channel Network coordinate file name (ends with coord.dat)\n"
            "Input file name for Link Analysis output (ends with li.dat)\n"
            "Do you want to Select a subnetwork (y[es]/n[o])\n"
            "Input link number of subnetwork outlet link (0 selects whole network)\n"
            "Input subnetwork contrib area threshold (0 selects whole network)\n"
            "Nonzero input here is only meaningfull if it is larger than support\n"
            "area threshold originally used to define network\n");
}

// The answer is judged by a leading y in either case. "okay" has its y at the end and so counts as
// no; the 3 that follows then has no effect and the link number stays 0.
TEST(FrontEnd, YesAndNoAnswers) {
  for (const char* answer : {"y", "Y", "yes", "Yes"}) {
    std::istringstream in(std::string("t c o ") + answer + " 3 0");
    std::ostringstream out;
    EXPECT_EQ(ct::promptNetworkSettings(ct::quonderInfo(), in, out).link_no, 3) << answer;
  }
  for (const char* answer : {"n", "N", "no", "okay"}) {
    std::istringstream in(std::string("t c o ") + answer + " 3 0");
    std::ostringstream out;
    EXPECT_EQ(ct::promptNetworkSettings(ct::quonderInfo(), in, out).link_no, 0) << answer;
  }
}

TEST(FrontEnd, PromptsOfTheExportPrograms) {
  // In order: link file, coordinate file, export file, import yes, cover name, delete yes,
  // subnetwork no.
  std::istringstream in("t c e.e00 y cover y n");
  std::ostringstream out;
  NetworkSettings s = ct::promptNetworkSettings(ct::dorvishInfo(), in, out);
  EXPECT_TRUE(s.import);
  EXPECT_TRUE(s.del);
  EXPECT_EQ(s.coverName, "cover");
  EXPECT_NE(out.str().find("\ndorvish <filename_prefix> [-i (to call import)] \n"
                           "  [-d (to delete intermediate .e00 file) -l link_no (for subnetwork)\n"),
            std::string::npos);
  EXPECT_NE(out.str().find("Input file name for Arcview import (ends with .e00)\n"
                           "Do you want to run ArcView import function (y[es]/n[o])\n"
                           "Input Arcview feature file name to use\n"
                           "Do you want to delete intermediate .e00 file after\n"
                           "ArcView import function has run(y[es]/n[o])\n"
                           "Do you want to Select a subnetwork (y[es]/n[o])\n"),
            std::string::npos);

  // With the import declined, neither the cover name nor the deletion is asked for, so the last n
  // answers the subnetwork question. Were either still asked, the input would run out and the call
  // would throw.
  std::istringstream in2("t c e.e00 no n");
  s = ct::promptNetworkSettings(ct::kelvaneInfo(), in2, out);
  EXPECT_FALSE(s.import);
  EXPECT_FALSE(s.del);
}

TEST(FrontEnd, InputEndingEarlyNamesTheMissingAnswer) {
  std::istringstream in("t c");
  std::ostringstream out;
  // Caught by hand because EXPECT_THROW alone could not check the message and the status the
  // exception carries.
  try {
    ct::promptNetworkSettings(ct::pellorInfo(), in, out);
    FAIL();
  } catch (const ct::Fatal& f) {
    EXPECT_STREQ(f.what(), "Input ended before the output file name was given");
    EXPECT_NE(f.status(), 0);
  }
}

// Notes each request in one list, so that the order of import and removal can be compared, and
// answers with the outcome the test has set. By default both succeed.
class FakePlatform : public ct::Platform {
 public:
  ct::ProgramEnd end{ct::ProgramEnd::Kind::Exited, 0};
  bool canRemove = true;
  std::vector<std::string> calls;
  ct::ProgramEnd run(const std::string& program, const std::vector<std::string>& args) override {
    // Only the first two arguments are noted, here the export file and the cover name; at() throws
    // if fewer are passed.
    calls.push_back(program + " " + args.at(0) + " " + args.at(1));
    return end;
  }
  bool removeFile(const std::string& path) override {
    calls.push_back("remove " + path);
    return canRemove;
  }
};

using End = ct::ProgramEnd;
// The code means an exit status or a signal number depending on the kind. kMissing carries code 0
// just as kImported does, so success cannot be told from the code alone.
constexpr End kImported{End::Kind::Exited, 0}, kMissing{End::Kind::NotStarted, 0}, kFailed{End::Kind::Exited, 3},
    kKilled{End::Kind::Signalled, 9};

// An import asked for and not done keeps the export file, -d or not: it is
// then the run's only result. The status is 2.
TEST(FrontEnd, ImportAndDeleteSteps) {
  const std::string import = "import71 demli.e00 demli", remove = "remove demli.e00";
  const std::string kept = ": the export file 'demli.e00' is kept\n";
  struct Case {
    std::vector<std::string> args;
    End end;
    bool canRemove;
    std::vector<std::string> calls;
    // 0 when every step asked for was done, 1 when the export file could not be removed. The rows
    // with -d alone use kMissing to show that the import outcome plays no part when no import was
    // asked for.
    int status;
    std::string console;
  } cases[] = {
      {{"dem", "-i"}, kImported, true, {import}, 0, ""},
      {{"dem", "-i", "-d"}, kImported, true, {import, remove}, 0, ""},
      {{"dem", "-i"}, kMissing, true, {import}, 2, "Could not start import71" + kept},
      {{"dem", "-d", "-i"}, kMissing, true, {import}, 2, "Could not start import71" + kept},
      {{"dem", "-i"}, kFailed, true, {import}, 2, "import71 failed (status 3)" + kept},
      {{"dem", "-i", "-d"}, kFailed, true, {import}, 2, "import71 failed (status 3)" + kept},
      {{"dem", "-i", "-d"}, kKilled, true, {import}, 2, "import71 was ended by signal 9" + kept},
      {{"dem", "-i", "-d"}, kImported, false, {import, remove}, 1, "Could not remove export file 'demli.e00'\n"},
      {{"dem", "-d"}, kMissing, true, {remove}, 0, ""},
      {{"dem", "-d"}, kMissing, false, {remove}, 1, "Could not remove export file 'demli.e00'\n"},
      {{"dem"}, kMissing, true, {}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args) + " import " + std::to_string(static_cast<int>(c.end.kind)) + "/" +
                 std::to_string(c.end.code));
    FakePlatform p;
    p.end = c.end;
    p.canRemove = c.canRemove;
    // Empty on purpose: the arguments must be enough, as a prompt would find no answer here.
    std::istringstream in;
    std::ostringstream out;
    std::string called;
    // Writes nothing to the console, so out holds just the messages of the import and delete
    // steps. The names it keeps show that the analysis was called, and with which files.
    auto analysis = [&](const NetworkSettings& s, std::ostream&) {
      called = s.coordFile + " " + s.linkFile + " " + s.outputFile;
    };
    const NetworkSettings s = ct::parseNetworkProgram(ct::kelvaneInfo(), c.args, in, out);
    EXPECT_EQ(ct::runNetworkProgram(ct::kelvaneInfo(), s, analysis, out, p), c.status);
    EXPECT_EQ(called, "demcoord.dat demtree.dat demli.e00");
    EXPECT_EQ(p.calls, c.calls);
    EXPECT_EQ(out.str(), c.console);
  }
}

// The 100-character prefix must arrive uncut, with its ending, in the settings the analysis
// receives.
TEST(FrontEnd, LongNamesReachTheAnalysisWhole) {
  const std::string prefix = std::string(100, 'p');
  FakePlatform p;
  std::istringstream in;
  std::ostringstream out;
  std::string link;
  ct::runNetworkProgram(ct::pellorInfo(), ct::parseNetworkProgram(ct::pellorInfo(), {prefix}, in, out),
                        [&](const NetworkSettings& s, std::ostream&) { link = s.linkFile; }, out, p);
  EXPECT_EQ(link, prefix + "tree.dat");
}

// The two words count as requests only when they are the sole argument and in lower case.
// Otherwise they are prefixes, so --HELP leads to the link file --HELPtree.dat.
TEST(FrontEnd, HelpAndVersionAloneNeitherPromptNorAnalyse) {
  struct Case {
    std::vector<std::string> args;
    ct::Request request;
  } cases[] = {
      {{"--help"}, ct::Request::Help},
      {{"--version"}, ct::Request::Version},
      {{"--help", "-l", "3"}, ct::Request::Run},  // a prefix like any other
      {{"--HELP"}, ct::Request::Run},
  };
  for (const Case& c : cases) {
    FakePlatform p;
    std::istringstream in("t c o n");
    std::ostringstream out;
    const NetworkSettings s = ct::parseNetworkProgram(ct::kelvaneInfo(), c.args, in, out);
    EXPECT_EQ(s.request, c.request) << c.args[0];
    if (c.request == ct::Request::Run) {
      EXPECT_EQ(s.linkFile, c.args[0] + "tree.dat");
      // An ordinary run is checked no further than its parsing here.
      continue;
    }
    bool analysed = false;
    EXPECT_EQ(ct::runNetworkProgram(
                  ct::kelvaneInfo(), s, [&](const NetworkSettings&, std::ostream&) { analysed = true; }, out, p),
              0);
    EXPECT_FALSE(analysed);
    EXPECT_TRUE(p.calls.empty());
    const std::string expected =
        c.request == ct::Request::Help ? ct::kelvaneInfo().usageText() : ct::versionText("kelvane");
    // The whole output is compared, so the text of any prompt would show up as a difference.
    EXPECT_EQ(out.str(), expected);
  }
}

}  // namespace

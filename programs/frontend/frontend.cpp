/*
 * Turns a command line or prompted answers into one settings object and then drives a run from it.
 * parseNetworkProgram picks the source of the settings, and runNetworkProgram answers a help or
 * version request or calls the analysis routine. Programs with an import option may go on to
 * import the export file and remove it. What differs between programs comes in through
 * NetworkProgramInfo, so the functions here keep no state between calls.
 */
#include "programs/frontend/frontend.h"

#include <iostream>
#include <istream>
#include <ostream>
#include <string>

#include "common/fields.h"
#include "common/parse.h"
#include "grid/grid.h"
#include "platform/platform.h"

namespace ct {
namespace {

// The braces take the description passed with each question, as in "Input ended before the link
// file name was given".
constexpr AnswerStyle kAnswers{"Input ended before the {} was given", true};

bool hasOption(const NetworkProgramInfo& info, NetworkOption option) {
  for (const NetworkOptionEntry& e : info.options)
    if (e.option == option) return true;
  return false;
}

// The result points into info's own option list, so it is valid only as long as info is. Null
// means that no flag equals the argument exactly.
const NetworkOptionEntry* findOption(const NetworkProgramInfo& info, const std::string& arg) {
  for (const NetworkOptionEntry& e : info.options)
    if (arg == e.flag) return &e;
  return nullptr;
}

// Meant for an end that did not succeed. Exited leaves the switch for the last return, so status 3
// gives "import71 failed (status 3)".
std::string importFailure(const ProgramEnd& end) {
  switch (end.kind) {
    case ProgramEnd::Kind::NotStarted:
      return "Could not start import71";
    case ProgramEnd::Kind::Signalled:
      return "import71 was ended by signal " + std::to_string(end.code);
    case ProgramEnd::Kind::Exited:
      break;
  }
  return "import71 failed (status " + std::to_string(end.code) + ")";
}

std::string shortestText(float value) {
  std::string text;
  putShortest(text, value);
  return text;
}

}  // namespace

// Derived from the option table, so a program cannot offer "-i" without also getting the import
// and delete steps.
bool NetworkProgramInfo::exportProgram() const { return hasOption(*this, NetworkOption::Import); }

std::string NetworkProgramInfo::usageText() const {
  std::string text;
  for (std::string_view u : usage) text += u;
  return text;
}

// The first argument is taken as the prefix whatever it looks like, and at(0) throws on an empty
// list. parseNetworkProgram avoids that by sending an empty list to the prompts.
NetworkSettings parseNetworkArgs(const NetworkProgramInfo& info, const std::vector<std::string>& args) {
  NetworkSettings s;
  const std::string& prefix = args.at(0);
  // Warnings are collected in the settings here and printed later by runNetworkProgram.
  CommandLineWarnings warn{info.name, s.warnings};
  for (size_t i = 1; i < args.size(); ++i) {
    const NetworkOptionEntry* e = findOption(info, args[i]);
    if (e == nullptr) {
      warn.skipped(args[i]);
      continue;
    }
    // An option whose value would lie past the last argument is ignored.
    const bool hasValue = i + 1 < args.size();
    // Only the two options that take a value are stopped here. In "dem.asc -i" the flag is also
    // the last argument, but it needs nothing after it and goes on to the switch.
    if (!hasValue && (e->option == NetworkOption::LinkNo || e->option == NetworkOption::MinArea)) {
      warn.noValue(args[i]);
      continue;
    }
    switch (e->option) {
      case NetworkOption::LinkNo:
        // The warning is worded after the parse, so it shows the link number that the run will
        // really use.
        if (!parseInt(args[i + 1], s.link_no, NumberForm::Leading))
          warn.notNumber(args[i], args[i + 1], "link_no", std::to_string(s.link_no));
        // The value is stepped over even when it is not a number. In "dem.asc -l -i" the "-i" is
        // therefore used up as the value of "-l" and does not turn on the import.
        ++i;
        break;
      case NetworkOption::MinArea:
        if (!parseReal(args[i + 1], s.min_area, NumberForm::Leading))
          warn.notNumber(args[i], args[i + 1], "min_area", shortestText(s.min_area));
        ++i;
        break;
      case NetworkOption::Import:
        s.import = true;
        break;
      case NetworkOption::Delete:
        s.del = true;
        break;
    }
  }
  // The empty suffix adds nothing; the call is made for the stem position, from which the names
  // below are formed. With "dem.asc" they start with "dem", as in "demtree.dat".
  int stem = 0;
  nameAdd(prefix, "", &stem);
  s.linkFile = stemName(prefix, stem, "tree.dat");
  s.coordFile = stemName(prefix, stem, "coord.dat");
  s.outputFile = stemName(prefix, stem, std::string(info.outputSuffix));
  if (info.exportProgram()) s.coverName = stemName(prefix, stem, std::string(info.coverSuffix));
  return s;
}

// Questions and reads must stay in this order, because scripted input answers them by position. A
// prompt is flushed before its answer is read so that the user sees it first.
NetworkSettings promptNetworkSettings(const NetworkProgramInfo& info, std::istream& in, std::ostream& out) {
  NetworkSettings s;
  out << info.usageText();
  auto name = [&](std::string_view prompt, const char* what) {
    out << prompt << std::flush;
    return answerName(in, kAnswers, what);
  };
  auto yes = [&](const char* what) { return isYes(answerWord(in, kAnswers, what)); };
  s.linkFile = name("Input existing Channel Network link file name (ends with tree.dat)\n", "link file name");
  s.coordFile =
      name("Input existing Channel Network coordinate file name (ends with coord.dat)\n", "coordinate file name");
  s.outputFile = name(info.outputPrompt, "output file name");
  if (info.exportProgram()) {
    out << "Do you want to run ArcView import function (y[es]/n[o])\n" << std::flush;
    // The cover name and the delete question depend on a yes here. Prompted settings thus never
    // ask for deletion without an import, while the command line accepts "-d" alone.
    if (yes("answer to the import question")) {
      s.import = true;
      s.coverName = name("Input Arcview feature file name to use\n", "feature file name");
      out << "Do you want to delete intermediate .e00 file after\n"
          << "ArcView import function has run(y[es]/n[o])\n"
          << std::flush;
      s.del = yes("answer to the delete question");
    }
  }
  out << "Do you want to Select a subnetwork (y[es]/n[o])\n" << std::flush;
  // Any answer not taken as yes leaves both numbers at 0, which selects the whole network.
  if (yes("answer to the subnetwork question")) {
    out << "Input link number of subnetwork outlet link (0 selects whole network)\n" << std::flush;
    parseInt(answerWord(in, kAnswers, "outlet link number"), s.link_no, NumberForm::Leading);
    out << "Input subnetwork contrib area threshold (0 selects whole network)\n"
        << "Nonzero input here is only meaningfull if it is larger than support\n"
        << "area threshold originally used to define network\n"
        << std::flush;
    parseReal(answerWord(in, kAnswers, "area threshold"), s.min_area, NumberForm::Leading);
  }
  return s;
}

NetworkSettings parseNetworkProgram(const NetworkProgramInfo& info, const std::vector<std::string>& args,
                                    std::istream& in, std::ostream& out) {
  // A help or version request returns with the other settings at their defaults, so
  // runNetworkProgram has to test the request before it uses any file name.
  if (const Request r = requestOf(args); r != Request::Run) {
    NetworkSettings s;
    s.request = r;
    return s;
  }
  return args.empty() ? promptNetworkSettings(info, in, out) : parseNetworkArgs(info, args);
}

// Returns 0 on success, 1 when the export file could not be removed and kImportFailedStatus when
// the import did not succeed. An analysis routine returns no status, so it can stop the later
// steps only by not returning normally.
int runNetworkProgram(const NetworkProgramInfo& info, const NetworkSettings& s, const NetworkAnalysis& analysis,
                      std::ostream& out, Platform& platform) {
  // The help pointer is followed without a test, and its default is null, so each program's info
  // must set it.
  if (s.request != Request::Run) return cli::answer(s.request, *info.help, out);
  printWarnings(s.warnings, std::cerr);
  // Names are handed over whole: a cut name would open another file.
  analysis(s, out);
  if (!info.exportProgram()) return 0;
  // Pushes out buffered text before import71 can write to the same console, which keeps the
  // messages in order.
  out.flush();
  if (s.import) {
    const ProgramEnd end = platform.run("import71", {s.outputFile, s.coverName});
    // Without the import the export file is the run's only result, so -d
    // leaves it in place.
    if (!end.succeeded()) {
      out << importFailure(end) << ": the export file '" << s.outputFile << "' is kept" << std::endl;
      return kImportFailedStatus;
    }
  }
  // Reached only when the import succeeded or was not asked for. With "-d" and no "-i", the export
  // file just written is removed.
  if (s.del) {
    if (!platform.removeFile(s.outputFile)) {
      out << "Could not remove export file '" << s.outputFile << "'" << std::endl;
      return 1;
    }
  }
  return 0;
}

}  // namespace ct

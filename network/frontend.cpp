/*
 * Turns an argument list or a prompted dialogue into one NetworkSettings, hands it to the analysis
 * callback and then runs the follow-up steps of the export programs. runNetworkProgram picks the
 * source: without arguments it asks for whole file names, otherwise it forms them from the first
 * argument. The NetworkProgramInfo passed along makes the programs differ, through its suffixes,
 * texts and exportProgram flag. Both sources read numbers with leadingInt and leadingReal, so a
 * word that holds no number leaves the setting at 0.
 */
#include "network/frontend.h"

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>

#include "common/fatal.h"
#include "grid/grid.h"
#include "platform/platform.h"

namespace ct {
namespace {

// The pieces are printed with nothing between them, so each line break has to stand in the text
// itself. In the shorter text the options continue on the line of the program name.
std::vector<std::string> usageOf(const std::string& name, bool exportProgram) {
  if (!exportProgram)
    return {"\nTo avoid manual input this program may\n", "be used with the following command\n",
            "\n" + name + " <filename_prefix>", "  [-l link_no (for subnetwork)\n",
            "   -am min_area (for subnetwork)]\n\n"};
  return {"\nTo avoid manual input this program may\n", "be used with the following command\n",
          "\n" + name + " <filename_prefix> [-i (to call import)] \n",
          "  [-d (to delete intermediate .e00 file) -l link_no (for subnetwork)\n",
          "   -am min_area (for subnetwork)]\n\n"};
}

// The fields are filled by position, so the order must follow the declaration of
// NetworkProgramInfo; four of the six are strings, and two of them swapped would still compile.
NetworkProgramInfo makeInfo(const std::string& name, const std::string& suffix, const std::string& cover,
                            bool exportProgram, const std::string& prompt) {
  return NetworkProgramInfo{name, suffix, cover, exportProgram, usageOf(name, exportProgram), prompt};
}

// For a text of blanks alone the result is t.size(), so callers compare it with the size before
// they read a character.
size_t skipBlanks(const std::string& t) {
  size_t i = 0;
  while (i < t.size() && std::isspace(static_cast<unsigned char>(t[i]))) ++i;
  return i;
}

// Typed names do not pass through nameAdd or stemName, so they get the same length limit here,
// with one place kept for the terminator.
void checkName(const std::string& name) {
  if (name.size() >= GRID_NAME_BUFFER)
    throw Fatal("File name too long (" + std::to_string(name.size()) + " characters, at most " +
                std::to_string(GRID_NAME_BUFFER - 1) + "): " + name.substr(0, 60) + "...");
}

// Line breaks count as blanks, so an empty line is no answer and the read goes on to the next
// word.
std::string readWord(std::istream& in, const char* what) {
  std::string word;
  if (!(in >> word)) throw Fatal(std::string("Input ended before the ") + what + " was given");
  return word;
}

bool yes(const std::string& answer) { return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y'); }

}  // namespace

// The record is built on the first call and lives until the program ends, so the returned
// reference stays valid; the three functions below work alike.
const NetworkProgramInfo& pellorInfo() {
  static const NetworkProgramInfo info =
      makeInfo("pellor", "li.dat", "", false, "Input file name for Link Analysis output (ends with li.dat)\n");
  return info;
}
const NetworkProgramInfo& quonderInfo() {
  static const NetworkProgramInfo info =
      makeInfo("quonder", "st.dat", "", false, "Input file name for Stream Analysis output (ends with st.dat)\n");
  return info;
}
const NetworkProgramInfo& kelvaneInfo() {
  static const NetworkProgramInfo info =
      makeInfo("kelvane", "li.e00", "li", true, "Input file name for Arcview import (ends with .e00)\n");
  return info;
}
const NetworkProgramInfo& dorvishInfo() {
  static const NetworkProgramInfo info =
      makeInfo("dorvish", "st.e00", "st", true, "Input file name for Arcview import (ends with .e00)\n");
  return info;
}

bool leadingInt(const std::string& text, int32_t& value) {
  size_t i = skipBlanks(text);
  const bool neg = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  size_t j = i;
  while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
  if (j == i) return false;
  int64_t v = 0;
  // The loop stops once v passes 2^32, long before int64_t could overflow but already outside the
  // range tested below: 99999999999 stops at 9999999999 and is refused.
  for (size_t k = i; k < j; ++k) {
    v = v * 10 + (text[k] - '0');
    if (v > int64_t{1} << 32) break;
  }
  // The sign is applied in 64 bits, so -2147483648 is accepted although its magnitude does not fit
  // an int32_t.
  if (neg) v = -v;
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    throw Fatal("Number out of range for a 32-bit integer: " + text.substr(0, 60));
  value = static_cast<int32_t>(v);
  return true;
}

bool leadingReal(const std::string& text, float& value) {
  size_t i = skipBlanks(text);
  // from_chars takes no plus sign, so one is stepped over here, but not before a minus: "+-5" is
  // no number rather than -5.
  if (i < text.size() && text[i] == '+' && i + 1 < text.size() && text[i + 1] != '-') ++i;
  float v;
  auto res = std::from_chars(text.data() + i, text.data() + text.size(), v);
  if (res.ptr == text.data() + i) return false;
  // from_chars reports overflow and underflow alike and leaves v unset, so strtod tells them
  // apart: 1e-50 becomes 0, 1e39 stops with a Fatal.
  if (res.ec == std::errc::result_out_of_range) {
    const double d = std::strtod(std::string(text.data() + i, res.ptr).c_str(), nullptr);
    if (std::fabs(d) > std::numeric_limits<float>::max())
      throw Fatal("Number out of range for a 32-bit real: " + text.substr(0, 60));
    v = static_cast<float>(d);
  }
  value = v;
  return true;
}

NetworkSettings parseNetworkArgs(const NetworkProgramInfo& info, const std::vector<std::string>& args) {
  NetworkSettings s;
  const std::string& prefix = args.at(0);
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An option whose value would lie past the last argument is ignored.
    if (a == "-l") {
      // The increment consumes the value word even when it holds no number, so it is not looked at
      // as an option itself.
      if (i + 1 < args.size()) leadingInt(args[++i], s.link_no);
    } else if (a == "-am") {
      if (i + 1 < args.size()) leadingReal(args[++i], s.min_area);
    } else if (info.exportProgram && a == "-i") {
      s.import = true;
    } else if (info.exportProgram && a == "-d") {
      s.del = true;
    }
  }
  // Only the stem length is wanted from this call: the position of the last dot, or the whole
  // length without one. For "basin.e00" it is 5, which gives basintree.dat and basincoord.dat.
  int stem = 0;
  nameAdd(prefix, "", &stem);
  s.linkFile = stemName(prefix, stem, "tree.dat");
  s.coordFile = stemName(prefix, stem, "coord.dat");
  s.outputFile = stemName(prefix, stem, info.outputSuffix);
  if (info.exportProgram) s.coverName = stemName(prefix, stem, info.coverSuffix);
  return s;
}

// Answers are matched to questions by order alone, so adding or moving a question shifts the
// answers of input prepared in advance.
NetworkSettings promptNetworkSettings(const NetworkProgramInfo& info, std::istream& in, std::ostream& out) {
  NetworkSettings s;
  for (const std::string& u : info.usage) out << u;
  auto name = [&](const char* prompt, const char* what) {
    out << prompt << std::flush;
    std::string word = readWord(in, what);
    checkName(word);
    return word;
  };
  s.linkFile = name("Input existing Channel Network link file name (ends with tree.dat)\n", "link file name");
  s.coordFile =
      name("Input existing Channel Network coordinate file name (ends with coord.dat)\n", "coordinate file name");
  s.outputFile = name(info.outputPrompt.c_str(), "output file name");
  // The delete question follows only a yes to the import, so here del implies import; on the
  // command line -d can stand alone.
  if (info.exportProgram) {
    out << "Do you want to run ArcView import function (y[es]/n[o])\n" << std::flush;
    if (yes(readWord(in, "answer to the import question"))) {
      s.import = true;
      s.coverName = name("Input Arcview feature file name to use\n", "feature file name");
      out << "Do you want to delete intermediate .e00 file after\n"
          << "ArcView import function has run(y[es]/n[o])\n"
          << std::flush;
      s.del = yes(readWord(in, "answer to the delete question"));
    }
  }
  out << "Do you want to Select a subnetwork (y[es]/n[o])\n" << std::flush;
  if (yes(readWord(in, "answer to the subnetwork question"))) {
    out << "Input link number of subnetwork outlet link (0 selects whole network)\n" << std::flush;
    leadingInt(readWord(in, "outlet link number"), s.link_no);
    out << "Input subnetwork contrib area threshold (0 selects whole network)\n"
        << "Nonzero input here is only meaningfull if it is larger than support\n"
        << "area threshold originally used to define network\n"
        << std::flush;
    leadingReal(readWord(in, "area threshold"), s.min_area);
  }
  return s;
}

int runNetworkProgram(const NetworkProgramInfo& info, const std::vector<std::string>& args, std::istream& in,
                      std::ostream& out, const NetworkAnalysis& analysis, Platform& platform) {
  const NetworkSettings s = args.empty() ? promptNetworkSettings(info, in, out) : parseNetworkArgs(info, args);
  // Names are handed over whole: a cut name would open another file.
  analysis(s.coordFile, s.linkFile, s.outputFile, s.link_no, s.min_area, out);
  if (!info.exportProgram) return 0;
  // Flushed so that the text written so far comes out ahead of anything import71 prints itself.
  out.flush();
  if (s.import && !platform.run("import71", {s.outputFile, s.coverName}))
    out << "Could not start import71" << std::endl;
  if (s.del) {
    // A failed removal is the one case that returns 1; an import71 that cannot be started is
    // reported and leaves the status alone.
    if (!platform.removeFile(s.outputFile)) {
      out << "Could not remove export file '" << s.outputFile << "'" << std::endl;
      return 1;
    }
  }
  return 0;
}

}  // namespace ct

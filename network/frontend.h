// The front end shared by pellor, quonder, kelvane and dorvish: settings from
// the command line or the prompts, the file names formed from the prefix's
// stem, the call of the analysis routine, and the import and delete steps.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace ct {

class Platform;

struct NetworkProgramInfo {
  std::string name;            // "pellor"
  std::string outputSuffix;    // "li.dat"
  std::string coverSuffix;     // "li" (export programs only)
  bool exportProgram = false;  // kelvane, dorvish: -i, -d, import71 and removal
  std::vector<std::string> usage;
  std::string outputPrompt;
};

const NetworkProgramInfo& pellorInfo();
const NetworkProgramInfo& quonderInfo();
const NetworkProgramInfo& kelvaneInfo();
const NetworkProgramInfo& dorvishInfo();

struct NetworkSettings {
  std::string linkFile;
  std::string coordFile;
  std::string outputFile;
  std::string coverName;
  int32_t link_no = 0;
  float min_area = 0;
  bool import = false;
  bool del = false;
};

// args: the arguments after the program name, at least one.
NetworkSettings parseNetworkArgs(const NetworkProgramInfo& info, const std::vector<std::string>& args);
// Prints the usage text and the prompts on out, reads the answers from in.
NetworkSettings promptNetworkSettings(const NetworkProgramInfo& info, std::istream& in, std::ostream& out);

// The analysis routine: coordinate file, link file, output file, link_no, min_area.
using NetworkAnalysis = std::function<void(const std::string&, const std::string&, const std::string&, int32_t,
                                           float, std::ostream&)>;

// The whole program after main: returns the exit status.
int runNetworkProgram(const NetworkProgramInfo& info, const std::vector<std::string>& args, std::istream& in,
                      std::ostream& out, const NetworkAnalysis& analysis, Platform& platform);

// Number reading of the command line: as far as the text forms a number;
// false (and value unchanged) when it does not begin with one.
bool leadingInt(const std::string& text, int32_t& value);
bool leadingReal(const std::string& text, float& value);

}  // namespace ct

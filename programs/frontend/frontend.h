// The front end shared by pellor, quonder, kelvane and dorvish: settings from
// the command line or the prompts, the file names formed from the prefix's
// stem, the call of the analysis routine, and the import and delete steps.
// Each program brings its own texts, suffixes and option table.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "common/about.h"
#include "common/options.h"
#include "network/options.h"

namespace ct {

class Platform;

enum class NetworkOption { LinkNo, MinArea, Import, Delete };

struct NetworkOptionEntry {
  std::string_view flag;  // matched exactly, case-sensitively
  NetworkOption option;
};

struct NetworkProgramInfo {
  std::string_view name;          // "pellor"
  std::string_view outputSuffix;  // "li.dat"
  std::string_view coverSuffix;   // "li" (export programs only)
  std::vector<NetworkOptionEntry> options;
  std::vector<std::string_view> usage;  // printed one after the other
  std::string_view outputPrompt;
  // What "--help" prints: made by the tools' help from this table; the
  // program's own parsing stays as it is.
  const cli::Table* help = nullptr;
  // kelvane, dorvish: the import questions, import71 and the removal.
  bool exportProgram() const;
  std::string usageText() const;
};

// The help's rows shared by the four programs.
inline const cli::Positional kProgramPrefix{
    .name = "<filename_prefix>",
    .meaning = "the network's prefix: the grid name its files were made from (dem.asc), or that name's stem"};
inline const cli::Option kImportOption{
    .flag = "-i",
    .meaning = "run import71 on the export file afterwards, with the cover name (the export file's name "
               "without .e00)",
    .fallback = "off"};
inline const cli::Option kDeleteOption{
    .flag = "-d",
    .meaning = "remove the export file at the end (after the import, if one ran; a failed import keeps it)",
    .fallback = "off"};
inline const cli::FileNote kNetworkReads{"demtree.dat, demcoord.dat", "the link file and the coordinate file"};

struct NetworkSettings {
  Request request = Request::Run;
  std::string linkFile;
  std::string coordFile;
  std::string outputFile;
  std::string coverName;
  int32_t link_no = 0;
  float min_area = 0;
  bool import = false;
  bool del = false;
  // What the command line held that the run passes over; standard error only.
  std::vector<std::string> warnings;
};

// args: the arguments after the program name, at least one.
NetworkSettings parseNetworkArgs(const NetworkProgramInfo& info, const std::vector<std::string>& args);
// Prints the usage text and the prompts on out, reads the answers from in.
NetworkSettings promptNetworkSettings(const NetworkProgramInfo& info, std::istream& in, std::ostream& out);
// "--help" or "--version" alone, the command line, or (without arguments) the prompts.
NetworkSettings parseNetworkProgram(const NetworkProgramInfo& info, const std::vector<std::string>& args,
                                    std::istream& in, std::ostream& out);

// The program's analysis routine: loads, walks and writes.
using NetworkAnalysis = std::function<void(const NetworkSettings&, std::ostream&)>;

// The exit status of an export program whose import was asked for and did
// not succeed; the export file is then kept, also with -d.
constexpr int kImportFailedStatus = 2;

// The run after the settings: the analysis, then the import and delete
// steps of the export programs. Returns the exit status.
int runNetworkProgram(const NetworkProgramInfo& info, const NetworkSettings& settings,
                      const NetworkAnalysis& analysis, std::ostream& console, Platform& platform);

}  // namespace ct

// channeltools: the main job from a DEM to the report in one command, run
// through the built programs beside it, and every program by its name.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "common/about.h"
#include "common/options.h"

namespace ct::channeltools {

struct Settings {
  Request request = Request::Run;
  std::string dem;
  std::string areaText, cellsText;  // one of them, as typed: demnet reads them
  bool outletGiven = false;
  std::string outletText[2];
  int32_t basinOrder = -1;  // -1: 3, or the outlet's order when lower
  std::string fill;         // empty: demnet's default
  std::string output;       // empty: <dem stem>_channeltools beside the DEM
  std::vector<std::string> commandLine;
};

const cli::Table& argumentTable();
// args: after "run".
Settings parseArguments(const std::vector<std::string>& args);

// The folder of the running binary, where the programs are.
std::string binaryFolder();
// One line a program or tool, and how to call them.
std::string overview(const std::string& binDir);
// The programs channeltools runs by name.
bool isProgram(const std::string& name);

// The whole job; console gets the folder written. A failed step is a Fatal
// naming the step and its reason, with the earlier folder untouched.
void run(const Settings& settings, const std::string& binDir, std::ostream& console);

// The output folder run() writes for these settings.
std::string outputFolder(const Settings& settings);

}  // namespace ct::channeltools

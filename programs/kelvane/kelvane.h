// kelvane's analysis routine: the subnetwork's links as an E00 line coverage
// with the 15-item attribute table "generic.AAT".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "programs/frontend/frontend.h"

namespace ct {

struct E00Table;

// The coverage's 15-item attribute table "generic.AAT".
const E00Table& kelvaneTable();

// The program's usage, output suffix, prompt and options.
const NetworkProgramInfo& kelvaneInfo();

// The command line (args after the program name) or the prompts on in/out.
NetworkSettings parseKelvane(const std::vector<std::string>& args, std::istream& in, std::ostream& out);
// The whole run after the settings; returns the exit status.
int runKelvane(const NetworkSettings& settings, std::ostream& console);

// The analysis routine: network files in, the link coverage out.
void kelvaneAnalysis(const NetworkSettings& settings, std::ostream& console);

}  // namespace ct

// dorvish's analysis routine: the subnetwork's Strahler streams as an E00
// line coverage with the 8-item attribute table "SM1.AAT".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "programs/frontend/frontend.h"

namespace ct {

struct E00Table;

// The coverage's 8-item attribute table "SM1.AAT".
const E00Table& dorvishTable();

// The program's usage, output suffix, prompt and options.
const NetworkProgramInfo& dorvishInfo();

// The command line (args after the program name) or the prompts on in/out.
NetworkSettings parseDorvish(const std::vector<std::string>& args, std::istream& in, std::ostream& out);
// The whole run after the settings; returns the exit status.
int runDorvish(const NetworkSettings& settings, std::ostream& console);

// The analysis routine: network files in, the stream coverage out.
void dorvishAnalysis(const NetworkSettings& settings, std::ostream& console);

}  // namespace ct

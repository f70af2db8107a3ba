// pellor's analysis routine: the link analysis table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "network/network.h"

#include "programs/frontend/frontend.h"

namespace ct {

class OutputFile;

// The program's usage, output suffix, prompt and options.
const NetworkProgramInfo& pellorInfo();

// The command line (args after the program name) or the prompts on in/out.
NetworkSettings parsePellor(const std::vector<std::string>& args, std::istream& in, std::ostream& out);
// The whole run after the settings; returns the exit status.
int runPellor(const NetworkSettings& settings, std::ostream& console);

// The analysis routine: network files in, the link analysis table out.
void pellorAnalysis(const NetworkSettings& settings, std::ostream& console);

// The 45-character header line, without its line end.
std::string linkTableHeader(float min_area, int32_t link_no);
// The table: header line, " 10", the ten headings, one row per SubnetworkLink.
void writeLinkTable(const Subnetwork& sub, const ChannelNetwork& net, float min_area, int32_t link_no,
                    OutputFile& out);

}  // namespace ct

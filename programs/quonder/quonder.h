// quonder's analysis routine: the stream analysis table, one row per Strahler
// stream of the selected subnetwork.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "network/network.h"
#include "network/streams.h"

#include "programs/frontend/frontend.h"

namespace ct {

class OutputFile;

// The header block: the amin line, " 7" and the seven column headings.
std::string streamTableHeader(float min_area);
// One 71-character row, without its line end.
std::string streamTableRow(const StreamMeasures& m, int32_t order);

// Header and one row per stream, in increasing order of bottom
// SubnetworkLink; " LOGIC ERROR" on console for a stream whose start point
// lies past its first link.
void writeStreamTable(const Subnetwork& sub, const ChannelNetwork& net, float min_area, OutputFile& out,
                      std::ostream& console);

// The program's usage, output suffix, prompt and options.
const NetworkProgramInfo& quonderInfo();

// The command line (args after the program name) or the prompts on in/out.
NetworkSettings parseQuonder(const std::vector<std::string>& args, std::istream& in, std::ostream& out);
// The whole run after the settings; returns the exit status.
int runQuonder(const NetworkSettings& settings, std::ostream& console);

// The analysis routine: network files in, the stream analysis table out.
void quonderAnalysis(const NetworkSettings& settings, std::ostream& console);

}  // namespace ct

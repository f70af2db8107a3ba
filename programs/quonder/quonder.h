// quonder's analysis routine: the stream analysis table, one row per Strahler
// stream of the selected subnetwork.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "network/network.h"
#include "network/streams.h"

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

void quonderAnalysis(const std::string& coordFile, const std::string& linkFile, const std::string& outputFile,
                     int32_t link_no, float min_area, std::ostream& console);

}  // namespace ct

// pellor's analysis routine: the link analysis table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "network/network.h"

namespace ct {

class OutputFile;

void pellorAnalysis(const std::string& coordFile, const std::string& linkFile, const std::string& outputFile,
                    int32_t link_no, float min_area, std::ostream& console);

// The 45-character header line, without its line end.
std::string linkTableHeader(float min_area, int32_t link_no);
// The table: header line, " 10", the ten headings, one row per SubnetworkLink.
void writeLinkTable(const Subnetwork& sub, const ChannelNetwork& net, float min_area, int32_t link_no,
                    OutputFile& out);

}  // namespace ct

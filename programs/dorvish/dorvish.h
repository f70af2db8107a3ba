// dorvish's analysis routine: the subnetwork's Strahler streams as an E00
// line coverage with the 8-item attribute table "SM1.AAT".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ct {

void dorvishAnalysis(const std::string& coordFile, const std::string& linkFile, const std::string& outputFile,
                     int32_t link_no, float min_area, std::ostream& console);

}  // namespace ct

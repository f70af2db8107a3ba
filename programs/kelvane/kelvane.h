// kelvane's analysis routine: the subnetwork's links as an E00 line coverage
// with the 15-item attribute table "generic.AAT".
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ct {

void kelvaneAnalysis(const std::string& coordFile, const std::string& linkFile, const std::string& outputFile,
                     int32_t link_no, float min_area, std::ostream& console);

}  // namespace ct

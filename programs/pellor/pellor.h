// pellor's analysis routine: the link analysis table.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

namespace ct {

void pellorAnalysis(const std::string& coordFile, const std::string& linkFile, const std::string& outputFile,
                    int32_t link_no, float min_area, std::ostream& console);

}  // namespace ct

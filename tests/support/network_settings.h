// Settings of a network program run on the files <stem>tree.dat,
// <stem>coord.dat and <stem><outputSuffix>, as the command line forms them.
#pragma once

#include <cstdint>
#include <string>

#include "programs/frontend/frontend.h"

namespace ct::test {

inline NetworkSettings networkFiles(const std::string& stem, const std::string& outputSuffix, int32_t link_no = 0,
                                    float min_area = 0) {
  NetworkSettings s;
  s.linkFile = stem + "tree.dat";
  s.coordFile = stem + "coord.dat";
  s.outputFile = stem + outputSuffix;
  s.link_no = link_no;
  s.min_area = min_area;
  return s;
}

}  // namespace ct::test

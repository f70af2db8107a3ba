// The progress lines of a run, and their absence off a terminal.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "terrain/progress.h"

namespace {

TEST(DemnetProgress, OneLineAtTheStartAndEndOfEachStage) {
  std::ostringstream out;
  ct::terrain::Progress progress(&out);
  progress.stage("fill");
  progress.stage("directions");
  progress.done();
  EXPECT_TRUE(std::regex_match(out.str(), std::regex("demnet: fill \\.\\.\\.\n"
                                                     "demnet: fill took [0-9]+\\.[0-9] s\n"
                                                     "demnet: directions \\.\\.\\.\n"
                                                     "demnet: directions took [0-9]+\\.[0-9] s\n")))
      << out.str();
}

TEST(DemnetProgress, NothingWithoutAStream) {
  ct::terrain::Progress progress(nullptr);
  progress.stage("fill");
  progress.done();  // nothing to write to, nothing to fail
  SUCCEED();
}

}  // namespace

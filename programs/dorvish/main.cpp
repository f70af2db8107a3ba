// dorvish: the Strahler streams of a channel network as an E00 line coverage.
#include <iostream>

#include "common/fatal.h"
#include "network/frontend.h"
#include "platform/platform.h"
#include "programs/dorvish/dorvish.h"

static int body(int argc, char** argv) {
  return ct::runNetworkProgram(ct::dorvishInfo(), std::vector<std::string>(argv + 1, argv + argc), std::cin,
                               std::cout, ct::dorvishAnalysis, ct::systemPlatform());
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

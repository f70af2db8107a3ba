// quonder: stream analysis table of a channel network.
#include <iostream>

#include "common/fatal.h"
#include "network/frontend.h"
#include "platform/platform.h"
#include "programs/quonder/quonder.h"

// argv + 1 drops the program name, so a bare start gives an empty vector. The analysis goes in as
// a callback, and the status goes back through runMain().
static int body(int argc, char** argv) {
  return ct::runNetworkProgram(ct::quonderInfo(), std::vector<std::string>(argv + 1, argv + argc), std::cin,
                               std::cout, ct::quonderAnalysis, ct::systemPlatform());
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

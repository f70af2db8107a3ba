// pellor: link analysis table of a channel network.
#include <iostream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "programs/pellor/pellor.h"

// All settings are read before the run starts. argv + 1 leaves out the program name, so a bare
// start gives an empty vector.
static int body(int argc, char** argv) {
  const ct::NetworkSettings settings =
      ct::parsePellor(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout);
  return ct::runPellor(settings, std::cout);
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

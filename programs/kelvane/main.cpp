// kelvane: the links of a channel network as an E00 line coverage.
#include <iostream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "programs/kelvane/kelvane.h"

static int body(int argc, char** argv) {
  const ct::NetworkSettings settings =
      ct::parseKelvane(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout);
  return ct::runKelvane(settings, std::cout);
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

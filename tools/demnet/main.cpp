// demnet: D8 grids and the channel network of the largest basin from a DEM.
#include <iostream>

#include "common/fatal.h"
#include "tools/demnet/demnet.h"

static int body(int argc, char** argv) {
  ct::demnet::run(ct::demnet::parseArguments(std::vector<std::string>(argv + 1, argv + argc)), std::cout);
  return 0;
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

// demnet: D8 grids and the channel network of the largest basin from a DEM.
#include <iostream>

#include "common/fatal.h"
#include "tools/demnet/demnet.h"

static int body(int argc, char** argv) {
  ct::demnet::Settings settings = ct::demnet::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  settings.commandLine.assign(argv, argv + argc);
  if (settings.request != ct::Request::Run) return ct::demnet::answerRequest(settings.request, std::cout);
  ct::demnet::run(settings, std::cout);
  return 0;
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

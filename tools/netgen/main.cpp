// netgen: writes a random consistent network as <prefix>tree.dat and
// <prefix>coord.dat.
#include <iostream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "tools/netgen/netgen.h"

static int body(int argc, char** argv) {
  const ct::NetgenSettings settings = ct::parseNetgenArgs(std::vector<std::string>(argv + 1, argv + argc));
  return ct::runNetgen(settings, std::cout);
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

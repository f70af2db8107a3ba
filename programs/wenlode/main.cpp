// wenlode: subbasins of a channel network's reaches on its D8 flow-direction
// grid.
#include <iostream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "programs/wenlode/wenlode.h"

static int body(int argc, char** argv) {
  const ct::WenlodeSettings settings =
      ct::parseWenlode(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout);
  return ct::runWenlode(settings, std::cout);
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

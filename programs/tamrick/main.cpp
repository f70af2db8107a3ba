// tamrick: slope-area pairs, sorted and binned, from an area and a slope grid.
#include <iostream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "programs/tamrick/tamrick.h"

static int body(int argc, char** argv) {
  const ct::TamrickSettings settings =
      ct::parseTamrick(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout);
  return ct::runTamrick(settings, std::cout);
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

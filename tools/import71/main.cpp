// import71 <export file> <cover name>: the E00 coverage as <cover name>.gpkg.
#include <iostream>

#include "tools/import71/import71.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cout << "Usage: import71 <export file> <cover name>" << std::endl;
    return 2;
  }
  return ct::importCoverage(argv[1], argv[2], std::cout);
}

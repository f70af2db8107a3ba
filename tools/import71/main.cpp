// import71 <export file> <cover name>: the E00 coverage as <cover name>.gpkg.
#include <iostream>
#include <string>
#include <vector>

#include "common/about.h"
#include "tools/import71/import71.h"

int main(int argc, char** argv) {
  const char* const usage = "Usage: import71 <export file> <cover name>\n";
  if (const ct::Request r = ct::requestOf(std::vector<std::string>(argv + 1, argv + argc)); r != ct::Request::Run)
    return ct::answerRequest(r, "import71", usage, std::cout);
  if (argc != 3) {
    std::cout << usage << std::flush;
    return 2;
  }
  return ct::importCoverage(argv[1], argv[2], std::cout);
}

// import71 <export file> <cover name>: the E00 coverage as <cover name>.gpkg.
#include <iostream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "tools/import71/import71.h"

static int body(int argc, char** argv) {
  const ct::cli::Parsed p = ct::cli::parse(ct::import71Table(), std::vector<std::string>(argv + 1, argv + argc));
  if (p.request != ct::Request::Run) return ct::cli::answer(p.request, ct::import71Table(), std::cout);
  return ct::importCoverage(p.positional(0), p.positional(1), std::cout);
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

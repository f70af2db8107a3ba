// watersheds: the basins of many outlets at once.
#include <iostream>

#include "common/fatal.h"
#include "tools/watersheds/watersheds.h"

// Parses the arguments after the program name, lets a request other than Run end with its own exit
// status, and otherwise runs with the whole command line kept for the record.
static int body(int argc, char** argv) {
  ct::watersheds::Settings settings =
      ct::watersheds::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  settings.commandLine.assign(argv, argv + argc);
  if (settings.request != ct::Request::Run) return ct::watersheds::answerRequest(settings.request, std::cout);
  ct::watersheds::run(settings, std::cout);
  return 0;
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

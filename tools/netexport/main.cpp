// netexport: the subnetwork as vector layers (links, streams, nodes).
#include <iostream>

#include "common/fatal.h"
#include "tools/netexport/netexport.h"

static int body(int argc, char** argv) {
  ct::netexport::Settings settings = ct::netexport::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  // Set after parsing, because parseArguments returns a fresh Settings. It includes the program's
  // name, argv[0], which the parser is not given.
  settings.commandLine.assign(argv, argv + argc);
  if (settings.request != ct::Request::Run) return ct::netexport::answerRequest(settings.request, std::cout);
  ct::netexport::run(settings, std::cout);
  return 0;
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

// netreport: one self-contained HTML report on a channel network.
#include <iostream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "tools/netreport/netreport.h"

static int body(int argc, char** argv) {
  ct::netreport::Settings settings = ct::netreport::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  // The settings keep the program name too, for the run record; parseArguments above was given the
  // words after it alone.
  settings.commandLine.assign(argv, argv + argc);
  // A request other than a run is answered from the table and ends here.
  if (settings.request != ct::Request::Run)
    return ct::cli::answer(settings.request, ct::netreport::argumentTable(), std::cout);
  ct::netreport::run(settings, std::cout);
  return 0;
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

// netstats: Horton ratios, slope-area fits, chi analysis, profiles and
// subbasin figures of a channel network.
#include <iostream>

#include "common/fatal.h"
#include "tools/netstats/netstats.h"

static int body(int argc, char** argv) {
  ct::netstats::Settings settings = ct::netstats::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  settings.commandLine.assign(argv, argv + argc);
  if (settings.request != ct::Request::Run)
    return ct::cli::answer(settings.request, ct::netstats::argumentTable(), std::cout);
  ct::netstats::run(settings, std::cout);
  return 0;
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

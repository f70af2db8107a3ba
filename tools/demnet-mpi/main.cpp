// demnet-mpi: demnet's grids and network over the ranks of an MPI run.
#include <iostream>

#include "common/fatal.h"
#include "platform/mpi/ranks.h"
#include "tools/demnet-mpi/demnet_mpi.h"

static int body(const ct::mpi::Ranks& ranks, int argc, char** argv) {
  ct::demnet_mpi::Settings settings;
  try {
    // Every rank parses the same arguments and so meets the same refusal, as stopTogether needs.
    // It does not return, so settings is filled below.
    settings = ct::demnet_mpi::parseArguments(std::vector<std::string>(argv + 1, argv + argc));
  } catch (const ct::Fatal& refused) {
    ct::demnet_mpi::stopTogether(ranks, refused);
  }
  settings.base.commandLine.assign(argv, argv + argc);
  // The other ranks leave with 0 and print nothing, so the answer appears once rather than once a
  // rank.
  if (settings.base.request != ct::Request::Run)
    return ranks.rank() == 0 ? ct::demnet_mpi::answerRequest(settings.base.request, std::cout) : 0;
  ct::demnet_mpi::run(settings, ranks, std::cout);
  return 0;
}

int main(int argc, char** argv) { return ct::mpi::runRanks(body, argc, argv); }

// channeltools: the whole job in one command, and every program by name.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "common/fatal.h"
#include "tools/channeltools/channeltools.h"

// Arguments are judged only after the program folder is known, so even --help ends in a Fatal when
// that folder cannot be found.
static int body(int argc, char** argv) {
  namespace tools = ct::channeltools;
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::string folder = tools::binaryFolder();
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << tools::overview(folder);
    // Calling with no arguments prints the same text as --help but counts as a usage error, hence
    // 2 and not 0.
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "--version") return ct::answerRequest(ct::Request::Version, "channeltools", "", std::cout);
  if (args[0] == "run") {
    tools::Settings settings = tools::parseArguments(std::vector<std::string>(args.begin() + 1, args.end()));
    settings.commandLine.assign(argv, argv + argc);
    if (settings.request != ct::Request::Run) return ct::cli::answer(settings.request, tools::argumentTable(), std::cout);
    tools::run(settings, folder, std::cout);
    return 0;
  }
  if (!tools::isProgram(args[0]))
    throw ct::Fatal("channeltools: '" + args[0] + "' is neither run nor a program (channeltools --help lists them)", 2);
  const std::string program = folder + "/" + args[0];
  std::vector<char*> list;
  // Starts at argv[1], so `channeltools netgen 5` hands netgen its own name as argv[0] and 5 as
  // argv[1].
  for (int k = 1; k < argc; ++k) list.push_back(argv[k]);
  list.push_back(nullptr);
  // execv returns only on failure; on success this process becomes the program, whose exit status
  // the caller then sees.
  execv(program.c_str(), list.data());
  throw ct::Fatal("channeltools: cannot run '" + program + "': " + std::strerror(errno), 127);
}

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

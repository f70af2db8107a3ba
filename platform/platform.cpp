#include "platform/platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

extern char** environ;

namespace ct {
namespace {

class SystemPlatform : public Platform {
 public:
  bool run(const std::string& program, const std::vector<std::string>& args) override {
    // The child writes to the same console, after everything we printed.
    std::cout.flush();
    std::fflush(stdout);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) break;
    }
    // posix_spawnp may report a missing program only through the child.
    return !(WIFEXITED(status) && WEXITSTATUS(status) == 127);
  }

  bool removeFile(const std::string& path) override { return std::remove(path.c_str()) == 0; }
};

}  // namespace

Platform& systemPlatform() {
  static SystemPlatform platform;
  return platform;
}

}  // namespace ct

/*
 * Starts another program and waits for it to end, removes files, and finds the folder of the
 * running executable. run() asks programFolder() for a sibling of that name first, spawns with the
 * caller's environment, and turns the wait status into a ProgramEnd. systemPlatform() hands out a
 * shared instance that holds no data.
 */
#include "platform/platform.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <iostream>

extern char** environ;

namespace ct {
namespace {

class SystemPlatform : public Platform {
 public:
  ProgramEnd run(const std::string& program, const std::vector<std::string>& args) override {
    // The child writes to the same console, after everything we printed.
    std::cout.flush();
    std::fflush(stdout);
    // A program installed with ours wins over another of its name on PATH.
    std::string beside;
    if (program.find('/') == std::string::npos) {
      const std::string folder = programFolder();
      if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) beside = folder + "/" + program;
    }
    // The array borrows the strings of program and args, so both must live until the spawn
    // returns. argv[0] stays the name as given, even when the sibling's path is run.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // Both calls return the error number instead of setting errno, so rc alone tells a failed
    // start; end then keeps its default NotStarted.
    const int rc = beside.empty() ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                                  : posix_spawn(&pid, beside.c_str(), nullptr, nullptr, argv.data(), environ);
    ProgramEnd end;
    if (rc != 0) return end;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return end;
    }
    if (WIFSIGNALED(status)) {
      end.kind = ProgramEnd::Kind::Signalled;
      end.code = WTERMSIG(status);
    } else {
      end.kind = ProgramEnd::Kind::Exited;
      end.code = WEXITSTATUS(status);
    }
    return end;
  }

  bool removeFile(const std::string& path) override { return std::remove(path.c_str()) == 0; }
};

}  // namespace

Platform& systemPlatform() {
  static SystemPlatform platform;
  return platform;
}

std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink adds no terminating null, so the string is built from the returned count.
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

}  // namespace ct

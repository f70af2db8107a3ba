/*
 * Starts other programs with posix_spawn and turns their wait status into a ProgramEnd.
 * SystemPlatform::run starts one and waits for it in a single call. startProgram returns at once
 * with a pid instead; the caller may then block in awaitEnd, and collects the result with
 * reapProgram.
 */
#include "platform/platform.h"

#include <fcntl.h>
#include <signal.h>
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

ProgramEnd endOf(int status);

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
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    // Without a program beside ours, posix_spawnp searches PATH, or takes a name with a slash as a
    // path. argv[0] stays the name as given either way.
    const int rc = beside.empty() ? posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ)
                                  : posix_spawn(&pid, beside.c_str(), nullptr, nullptr, argv.data(), environ);
    if (rc != 0) return {};
    return reapProgram(pid);
  }

  bool removeFile(const std::string& path) override { return std::remove(path.c_str()) == 0; }
};

// An exit with 3 gives Exited and 3; a death by SIGKILL gives Signalled and 9.
ProgramEnd endOf(int status) {
  ProgramEnd end;
  if (WIFSIGNALED(status)) {
    end.kind = ProgramEnd::Kind::Signalled;
    end.code = WTERMSIG(status);
  } else {
    end.kind = ProgramEnd::Kind::Exited;
    end.code = WEXITSTATUS(status);
  }
  return end;
}

}  // namespace

int startProgram(const Launch& launch, int* errnoOut) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, launch.output, 1);
  posix_spawn_file_actions_adddup2(&actions, launch.output, 2);
  posix_spawn_file_actions_addchdir_np(&actions, launch.folder.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // A new program inherits blocked and ignored signals. Clearing the mask and restoring the
  // default actions lets these three end it even where the caller blocks or ignores them.
  sigset_t none, ending;
  sigemptyset(&none);
  sigemptyset(&ending);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&ending, s);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &ending);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> argv;
  // Unlike run, this does not put the program's name in front: launch.args must begin with
  // argv[0].
  for (const std::string& a : launch.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, launch.program.c_str(), &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // posix_spawn returns the error number rather than setting errno; 0 can mark failure because no
  // child has that pid.
  if (rc != 0) {
    *errnoOut = rc;
    return 0;
  }
  return pid;
}

// WNOWAIT leaves the ended child uncollected, so its pid cannot be reused and reapProgram can
// still fetch the status.
void awaitEnd(int pid) {
  siginfo_t info{};
  while (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
  }
}

// Collects the child and frees its pid, so it works once for each; when waiting fails other than
// by an interruption, the default ProgramEnd comes back.
ProgramEnd reapProgram(int pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return {};
  return endOf(status);
}

Platform& systemPlatform() {
  static SystemPlatform platform;
  return platform;
}

std::string programFolder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return "";
  // readlink writes no terminating zero, so the length it returned bounds the string.
  std::string exe(path, static_cast<size_t>(n));
  const size_t slash = exe.rfind('/');
  return slash == std::string::npos ? "" : exe.substr(0, slash);
}

}  // namespace ct

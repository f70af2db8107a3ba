// Process start-and-wait and file removal, behind one seam so that tests can
// stand in a fake that fails on demand.
#pragma once

#include <string>
#include <vector>

namespace ct {

// How a started program ended.
struct ProgramEnd {
  enum class Kind { NotStarted, Exited, Signalled };
  Kind kind = Kind::NotStarted;
  int code = 0;  // the exit status, or the signal's number
  bool succeeded() const { return kind == Kind::Exited && code == 0; }
};

class Platform {
 public:
  virtual ~Platform() = default;
  // Starts program with args, no shell in between, and waits for it. A bare
  // name is looked for beside the running program first, then on PATH.
  virtual ProgramEnd run(const std::string& program, const std::vector<std::string>& args) = 0;
  virtual bool removeFile(const std::string& path) = 0;
};

// The operating system's own.
Platform& systemPlatform();

// A program started for a job that runs several (channeltools run): in a
// folder of its own, its standard input /dev/null, its standard output and
// error on one open file, the ending signals (TERM, INT, HUP) at their
// default action and unblocked whatever the starter holds blocked.
struct Launch {
  std::string program;            // the executable's path
  std::vector<std::string> args;  // its argv, its name first
  std::string folder;
  int output = -1;
};
// The started process's id; 0 with errnoOut set when it could not start.
int startProgram(const Launch& launch, int* errnoOut);
// Waits until the process has ended but leaves it unreaped, so that another
// thread may still signal it and reap it meanwhile.
void awaitEnd(int pid);
// Reaps an ended process: how it ended.
ProgramEnd reapProgram(int pid);

// The folder of the running program's executable, or "" when it is unknown.
std::string programFolder();

}  // namespace ct

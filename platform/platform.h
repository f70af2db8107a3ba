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

// The folder of the running program's executable, or "" when it is unknown.
std::string programFolder();

}  // namespace ct

// Process start-and-wait and file removal, behind one seam so that tests can
// stand in a fake that fails on demand.
#pragma once

#include <string>
#include <vector>

namespace ct {

class Platform {
 public:
  virtual ~Platform() = default;
  // Starts program (searched on PATH) with args, no shell in between, and
  // waits for it. Returns false when it could not be started.
  virtual bool run(const std::string& program, const std::vector<std::string>& args) = 0;
  virtual bool removeFile(const std::string& path) = 0;
};

// The operating system's own.
Platform& systemPlatform();

}  // namespace ct

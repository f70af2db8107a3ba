// The one fatal stop of every program: thrown where the condition is found,
// caught only in main, which prints the message and exits with the status.
#pragma once

#include <stdexcept>
#include <string>

namespace ct {

class Fatal : public std::runtime_error {
 public:
  explicit Fatal(const std::string& message, int status = 1)
      : std::runtime_error(message), status_(status) {}
  int status() const { return status_; }

 private:
  int status_;
};

// Runs body; a Fatal is printed on standard output (flushed with everything
// written before it) and turned into the exit status; memory running out
// (status 3) and any other standard exception (status 1) end in one line too.
int runMain(int (*body)(int, char**), int argc, char** argv);

}  // namespace ct

// The progress lines of a long demnet run: the programs' progress callback.
#pragma once

#include <chrono>
#include <functional>
#include <iosfwd>

namespace ct::terrain {

// One line per stage of a run on out, with the time the previous stage took;
// nothing when out is null.
class Progress {
 public:
  explicit Progress(std::ostream* out) : out_(out) {}
  // Standard error when it is a terminal, else nothing.
  static Progress onTerminal();
  void stage(const char* name);
  void done();
  // stage() as a context's progress; the lines show no share done. The
  // callback refers to this object, which must outlive the calls.
  std::function<void(const char*, double)> callback() {
    return [this](const char* name, double) { stage(name); };
  }

 private:
  void report(const char* name);
  std::ostream* out_;
  const char* current_ = nullptr;
  std::chrono::steady_clock::time_point start_{};
};

}  // namespace ct::terrain

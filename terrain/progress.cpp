// The progress line of a long run: on standard error and only on a terminal,
// so that piped and logged runs stay as they were.
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "terrain/progress.h"

namespace ct::terrain {

Progress Progress::onTerminal() { return Progress(isatty(STDERR_FILENO) ? &std::cerr : nullptr); }

void Progress::report(const char* name) {
  const auto now = std::chrono::steady_clock::now();
  if (current_ != nullptr) {
    char line[160];
    std::snprintf(line, sizeof line, "demnet: %s took %.1f s\n", current_,
                  std::chrono::duration<double>(now - start_).count());
    *out_ << line;
  }
  if (name != nullptr) *out_ << "demnet: " << name << " ...\n";
  out_->flush();
  current_ = name;
  start_ = now;
}

void Progress::stage(const char* name) {
  if (out_ != nullptr) report(name);
}

void Progress::done() {
  if (out_ != nullptr) report(nullptr);
}

}  // namespace ct::terrain

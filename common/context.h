// What a host gives one call of the library: its threads, where its progress
// and messages go, and how it asks the call to stop. The programs' context
// keeps today's behaviour; the Python module makes one per call.
#pragma once

#include <cstddef>
#include <functional>
#include <ostream>
#include <string>

#include "common/fatal.h"
#include "common/parallel.h"

namespace ct {

// A call stopped because its host asked: out of the step that saw the
// request, up to the host, which alone catches it. The status is a shell's
// for an interrupted run.
class Cancelled : public Fatal {
 public:
  Cancelled() : Fatal("cancelled", 130) {}
};

struct Context {
  // Threads for a large grid's step; 0 is the process's rule, threadCount().
  size_t threads = 0;
  // Called on the calling thread as each stage starts: its name, and the
  // share of the call done, or a negative number when the step cannot tell.
  std::function<void(const char* stage, double fraction)> progress;
  // Whether the host asks the call to stop; polled at stage and block
  // boundaries on any of the call's threads, so it must be safe to call from
  // several at once.
  std::function<bool()> cancelled;
  // Warnings and notes, one line each without its newline; called on the
  // calling thread. Without a sink they are dropped.
  std::function<void(const std::string& line)> message;

  size_t threadCount() const { return threads != 0 ? threads : ct::threadCount(); }
  // Throws Cancelled when the host asks; a step calls it before it changes
  // anything, so a call cancelled at the first check leaves no result.
  void check() const {
    if (cancelled && cancelled()) throw Cancelled();
  }
  void stage(const char* name, double fraction = -1) const {
    check();
    if (progress) progress(name, fraction);
    check();
  }
  void note(const std::string& line) const {
    if (message) message(line);
  }
};

// The context of a call that sets nothing: the process's threads, no
// progress, never cancelled, messages dropped.
inline const Context& defaultContext() {
  static const Context none;
  return none;
}

// The programs' context: messages written to out, each with its newline,
// as the programs have always printed them.
inline Context linesTo(std::ostream& out) {
  Context c;
  c.message = [&out](const std::string& line) { out << line << '\n'; };
  return c;
}

}  // namespace ct

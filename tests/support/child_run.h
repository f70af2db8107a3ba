// Runs a piece of library code in a child process under a watchdog, so that
// a reader that would grow without bound or never end is stopped and told
// apart from one that refuses its input.
#pragma once

#include <functional>
#include <string>

namespace ct::test {

struct ChildEnd {
  enum class Kind {
    Refused,   // a Fatal
    Accepted,  // body returned
    Threw,     // another exception
    Stopped,   // killed by the watchdog: see message
    Crashed,   // ended by a signal of its own, or without a report
  };
  Kind kind = Kind::Crashed;
  std::string message;  // the Fatal's text, the exception's, or why it was stopped
  long growthKiB = 0;   // peak resident memory above what the child held before body
};

std::string kindName(ChildEnd::Kind kind);

// body in a forked child; the child is killed once its resident memory has
// grown by more than limitKiB, or after seconds.
ChildEnd runInChild(const std::function<void()>& body, long limitKiB, int seconds);

}  // namespace ct::test

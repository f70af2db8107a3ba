// Temporaries that do not outlive a run ended by SIGTERM, SIGINT or SIGHUP:
// the handler unlinks every name registered here, then ends the process by
// the same signal with its default action, so that the parent sees the
// status it would have seen without us. The handler allocates nothing and
// calls only unlink, nanosleep, sigaction and raise; the names live in a
// fixed table filled outside it.
#pragma once

#include <signal.h>

#include <string>

namespace ct {

// A name unlinked should an ending signal arrive while it is held (a folder
// is removed after the files, once empty). The
// first one sets the handlers, for those of the three signals whose action
// is still the default (one the parent ignored, as nohup does, stays
// ignored). A table of a thousand names is more than any run keeps at once;
// beyond it a name is simply not removed on a signal.
class RemoveOnSignal {
 public:
  RemoveOnSignal() = default;
  explicit RemoveOnSignal(const std::string& path) { set(path); }
  ~RemoveOnSignal() { clear(); }
  RemoveOnSignal(RemoveOnSignal&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  RemoveOnSignal& operator=(RemoveOnSignal&& other) noexcept;
  RemoveOnSignal(const RemoveOnSignal&) = delete;
  RemoveOnSignal& operator=(const RemoveOnSignal&) = delete;

  // Holds path instead of the name held before.
  void set(const std::string& path);
  // Lets the name go: from now on it is no temporary of ours (renamed into
  // place, or unlinked already).
  void clear();

 private:
  int slot_ = -1;
};

// Keeps the ending signals off this thread, and makes a handler that runs on
// another thread wait, while a file is created and its name registered, so
// that no signal falls between the two.
class SignalHold {
 public:
  SignalHold();
  ~SignalHold();
  SignalHold(const SignalHold&) = delete;
  SignalHold& operator=(const SignalHold&) = delete;

 private:
  sigset_t saved_;
};

}  // namespace ct

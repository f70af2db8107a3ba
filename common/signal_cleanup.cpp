#include "common/signal_cleanup.h"

#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace ct {
namespace {

constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int kSlots = 1024;

// A slot goes Free -> Filling -> Set -> (Filling -> Free, or Taken by the
// handler); only its owner of the moment touches the name.
enum SlotState : int { kFree, kFilling, kSet, kTaken };

struct Slot {
  std::atomic<int> state{kFree};
  char* path = nullptr;
  pid_t pid = 0;  // a forked child does not remove its parent's names
};

Slot gSlots[kSlots];
std::atomic<int> gHolding{0};
std::atomic<bool> gEnding{false};
std::once_flag gInstalled;

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "the handler touches these atomics");

sigset_t endingSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : kEndingSignals) sigaddset(&set, s);
  return set;
}

void onEndingSignal(int sig) {
  const int savedErrno = errno;
  gEnding.store(true);
  // A name being registered on another thread is in the table once its hold ends.
  while (gHolding.load() != 0) {
    const timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  const pid_t self = getpid();
  bool folders = false;
  for (Slot& slot : gSlots) {
    int expected = kSet;
    if (slot.state.compare_exchange_strong(expected, kTaken) && slot.pid == self && unlink(slot.path) != 0)
      folders = folders || errno == EISDIR;
  }
  // A folder of temporaries goes once the files in it are gone.
  if (folders)
    for (Slot& slot : gSlots)
      if (slot.state.load() == kTaken && slot.pid == self) rmdir(slot.path);
  // The signal is blocked while this runs; once it returns, the one raised
  // here ends the process by the default action.
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  raise(sig);
  errno = savedErrno;
}

void installHandlers() {
  std::call_once(gInstalled, [] {
    struct sigaction ours;
    std::memset(&ours, 0, sizeof ours);
    ours.sa_handler = onEndingSignal;
    ours.sa_mask = endingSet();
    for (const int s : kEndingSignals) {
      struct sigaction old;
      if (sigaction(s, nullptr, &old) != 0) continue;
      if (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL) sigaction(s, &ours, nullptr);
    }
  });
}

}  // namespace

SignalHold::SignalHold() {
  installHandlers();
  const sigset_t set = endingSet();
  pthread_sigmask(SIG_BLOCK, &set, &saved_);
  gHolding.fetch_add(1);
  if (gEnding.load()) {
    // The process is ending on another thread: nothing more is created.
    gHolding.fetch_sub(1);
    for (;;) pause();
  }
}

SignalHold::~SignalHold() {
  gHolding.fetch_sub(1);
  pthread_sigmask(SIG_SETMASK, &saved_, nullptr);
}

RemoveOnSignal& RemoveOnSignal::operator=(RemoveOnSignal&& other) noexcept {
  if (this != &other) {
    clear();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void RemoveOnSignal::set(const std::string& path) {
  clear();
  char* copy = strdup(path.c_str());
  if (!copy) return;
  const SignalHold hold;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!gSlots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    gSlots[i].path = copy;
    gSlots[i].pid = getpid();
    gSlots[i].state.store(kSet);
    slot_ = i;
    return;
  }
  std::free(copy);
}

void RemoveOnSignal::clear() {
  if (slot_ < 0) return;
  Slot& slot = gSlots[slot_];
  slot_ = -1;
  int expected = kSet;
  // Taken: the handler is removing it and the process is ending.
  if (!slot.state.compare_exchange_strong(expected, kFilling)) return;
  std::free(slot.path);
  slot.path = nullptr;
  slot.state.store(kFree);
}

}  // namespace ct

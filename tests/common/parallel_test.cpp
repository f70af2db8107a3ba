// Running pieces side by side when threads cannot be had: the tasks still
// run, each once, on the threads that did start and the calling thread.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "common/parallel.h"

namespace {

// Starts threads until the given number has started, then fails as
// std::thread does when the system has none left (or memory runs out).
struct FailingStart {
  size_t allowed;
  bool badAlloc;
  std::atomic<size_t>* started;
  template <class F>
  std::thread operator()(F&& f) const {
    if (started->load() == allowed) {
      if (badAlloc) throw std::bad_alloc();
      throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    }
    ++*started;
    return std::thread(std::forward<F>(f));
  }
};

TEST(OnThreads, FallsBackToTheThreadsThatStarted) {
  struct Case {
    size_t threads, allowed;
    bool badAlloc;
  } cases[] = {{8, 0, false}, {8, 1, false}, {8, 3, false}, {8, 7, false}, {4, 0, true}, {4, 2, true}, {2, 5, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.allowed << " start");
    constexpr size_t kTasks = 500;
    std::vector<std::atomic<int>> runs(kTasks);
    std::atomic<size_t> started{0};
    ct::onThreads(c.threads, kTasks, [&](size_t i) { ++runs[i]; }, FailingStart{c.allowed, c.badAlloc, &started});
    for (size_t i = 0; i < kTasks; ++i) ASSERT_EQ(runs[i].load(), 1) << "task " << i;
    EXPECT_EQ(started.load(), std::min(c.allowed, c.threads - 1));
  }
}

TEST(OnThreads, ATaskFailureIsRethrownAfterAFailedStart) {
  std::atomic<size_t> started{0};
  EXPECT_THROW(ct::onThreads(
                   4, 100,
                   [](size_t i) {
                     if (i == 50) throw std::runtime_error("task");
                   },
                   FailingStart{1, false, &started}),
               std::runtime_error);
}

// Threads for a large grid: the cores the process may use up to 16, but 8
// at most under an address-space limit, where each stack counts in full.
// Each case runs in a child process so that its affinity and limit stay
// there.
TEST(ThreadCount, CoresUpTo16AndUpTo8UnderAnAddressSpaceLimit) {
  struct Case {
    int cores;  // the first n cores of the machine allowed (0: as given)
    bool limited;
  };
  rlimit space;
  ASSERT_EQ(getrlimit(RLIMIT_AS, &space), 0);
  if (space.rlim_cur != RLIM_INFINITY) GTEST_SKIP() << "already under an address-space limit";
  cpu_set_t given;
  ASSERT_EQ(sched_getaffinity(0, sizeof given, &given), 0);
  const int available = CPU_COUNT(&given);
  for (const Case c : {Case{0, false}, Case{0, true}, Case{1, false}, Case{1, true}}) {
    SCOPED_TRACE(testing::Message() << c.cores << " cores, limited " << c.limited);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (c.cores) {
        cpu_set_t one;
        CPU_ZERO(&one);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
          if (CPU_ISSET(cpu, &given)) {
            CPU_SET(cpu, &one);
            break;
          }
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(100);
      }
      if (c.limited) {
        const rlimit space{rlim_t{64} << 30, rlim_t{64} << 30};
        if (setrlimit(RLIMIT_AS, &space) != 0) _exit(101);
      }
      _exit(static_cast<int>(ct::threadCount()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    const int cores = c.cores ? c.cores : available;
    EXPECT_EQ(WEXITSTATUS(status), std::min(cores, c.limited ? 8 : 16));
  }
}

// A rank's threads: its own cores when bound to them, else the node's
// hardware threads shared out among the ranks on the node, never none.
TEST(ThreadCount, RanksOnANodeShareItsThreads) {
  struct Case {
    size_t allowed, hardware, ranks, threads;
  };
  for (const Case c : {Case{15, 15, 1, 15}, Case{15, 15, 4, 3}, Case{15, 15, 16, 1}, Case{1, 15, 2, 1},
                       Case{8, 16, 2, 8}, Case{8, 16, 4, 4}, Case{16, 16, 0, 16}, Case{8, 0, 2, 4}}) {
    SCOPED_TRACE(testing::Message() << c.allowed << " allowed, " << c.hardware << " on the node, " << c.ranks
                                    << " ranks");
    EXPECT_EQ(ct::threadsPerRank(c.allowed, c.hardware, c.ranks), c.threads);
  }
}

}  // namespace

// Running pieces side by side when threads cannot be had: the tasks still
// run, each once, on the threads that did start and the calling thread.
#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "grid/parallel.h"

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
    ct::ascii::onThreads(c.threads, kTasks, [&](size_t i) { ++runs[i]; }, FailingStart{c.allowed, c.badAlloc, &started});
    for (size_t i = 0; i < kTasks; ++i) ASSERT_EQ(runs[i].load(), 1) << "task " << i;
    EXPECT_EQ(started.load(), std::min(c.allowed, c.threads - 1));
  }
}

TEST(OnThreads, ATaskFailureIsRethrownAfterAFailedStart) {
  std::atomic<size_t> started{0};
  EXPECT_THROW(ct::ascii::onThreads(
                   4, 100,
                   [](size_t i) {
                     if (i == 50) throw std::runtime_error("task");
                   },
                   FailingStart{1, false, &started}),
               std::runtime_error);
}

}  // namespace

// Independent tasks side by side on a few threads: the grid reading and
// writing, the terrain steps, the labelling and the raster plug-in share it.
#pragma once

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace ct {

// Threads for a large grid: the cores this process may run on (taskset
// narrows them), at most 16, as a large grid's read still gains past 8.
// Under an address-space limit at most 8: each thread's stack reserves its
// full size (8 MB by default) against the limit, and 8 more of them would
// leave a grid that fits today no room.
// A host that wants another count gives it to each call (ct::Context).
inline size_t threadCount() {
  cpu_set_t allowed;
  size_t cores = std::thread::hardware_concurrency();
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = static_cast<size_t>(CPU_COUNT(&allowed));
  rlimit space;
  const bool limited = getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY;
  return std::clamp<size_t>(cores, 1, limited ? 8 : 16);
}

// The threads of one of ranksOnNode processes that share a node of
// hardware threads, this one allowed to run on allowed of them: a rank
// bound to its own cores keeps them, ranks that share the node's cores
// share them out.
// A node of unknown size (0) is taken as the cores allowed.
inline size_t threadsPerRank(size_t allowed, size_t hardware, size_t ranksOnNode) {
  const size_t node = hardware == 0 ? allowed : hardware;
  return std::max<size_t>(1, std::min(allowed, node / std::max<size_t>(1, ranksOnNode)));
}

// How onThreads starts a thread; tests put one in its place that fails.
struct StartThread {
  template <class F>
  std::thread operator()(F&& f) const {
    return std::thread(std::forward<F>(f));
  }
};

// Runs fn(0, w) ... fn(tasks - 1, w) on up to threads threads, each taking
// the next task when done with one, so that a slow thread holds up little;
// w (below threads) names the thread, so that a task can use that thread's
// own scratch. Tasks are taken in increasing order, so a task may wait for
// one before it. An exception (memory running out) stops the tasks and is
// rethrown here once every thread has ended. A thread that cannot be
// started (the system has none left, or no memory for its stack) leaves the
// tasks to those that did and to the calling thread, which is w = 0.
template <class Fn, class Start = StartThread>
void onWorkers(size_t threads, size_t tasks, Fn fn, Start start = {}) {
  if (threads <= 1 || tasks <= 1) {
    for (size_t i = 0; i < tasks; ++i) fn(i, size_t{0});
    return;
  }
  std::atomic<size_t> next{0};
  std::mutex failedLock;
  std::exception_ptr failed;
  auto worker = [&](size_t w) {
    try {
      for (size_t i; (i = next.fetch_add(1)) < tasks;) fn(i, w);
    } catch (...) {
      next = tasks;
      std::lock_guard<std::mutex> hold(failedLock);
      if (!failed) failed = std::current_exception();
    }
  };
  std::vector<std::thread> pool;
  try {
    pool.reserve(std::min(threads, tasks) - 1);
    for (size_t t = 1; t < std::min(threads, tasks); ++t) pool.push_back(start([&worker, t] { worker(t); }));
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  worker(0);
  for (std::thread& t : pool) t.join();
  if (failed) std::rethrow_exception(failed);
}

// onWorkers for tasks that need no scratch of their thread.
template <class Fn, class Start = StartThread>
void onThreads(size_t threads, size_t tasks, Fn fn, Start start = {}) {
  onWorkers(threads, tasks, [&fn](size_t i, size_t) { fn(i); }, start);
}

}  // namespace ct

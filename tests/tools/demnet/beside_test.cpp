// A grid written beside the next one's making: whatever fails, the run ends
// as it would have with the two one after the other, and the write is over
// by then; without a thread the two run here in turn.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>

#include "tools/demnet/beside.h"

namespace {

enum class Start { Starts, NoThread, NoMemory };

struct MaybeStart {
  Start start;
  template <class F>
  std::thread operator()(F&& f) const {
    if (start == Start::NoThread) throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
    if (start == Start::NoMemory) throw std::bad_alloc();
    return std::thread(std::forward<F>(f));
  }
};

TEST(DemnetBeside, EndsAsTheWriteThenTheNextWould) {
  struct Case {
    Start start;
    bool writeFails, nextFails;
    std::string thrown;  // empty: next's result comes back
  };
  const Case cases[] = {
      {Start::Starts, false, false, ""},          {Start::Starts, true, false, "write"},
      {Start::Starts, false, true, "next"},       {Start::Starts, true, true, "write"},
      {Start::NoThread, false, false, ""},        {Start::NoThread, true, false, "write"},
      {Start::NoThread, false, true, "next"},     {Start::NoThread, true, true, "write"},
      {Start::NoMemory, false, false, ""},        {Start::NoMemory, true, true, "write"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "start " << static_cast<int>(c.start) << ", write fails " << c.writeFails
                                    << ", next fails " << c.nextFails);
    std::atomic<bool> writeOver{false}, overWhenNextBegan{false}, nextRan{false};
    std::thread::id writer;
    auto write = [&] {
      writer = std::this_thread::get_id();
      // Long enough that a return which did not wait for it would come first.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      writeOver = true;
      if (c.writeFails) throw std::runtime_error("write");
    };
    auto next = [&] {
      nextRan = true;
      overWhenNextBegan = writeOver.load();
      if (c.nextFails) throw std::runtime_error("next");
      return 42;
    };
    std::string thrown;
    int made = 0;
    try {
      made = ct::demnet::besideWrite(write, next, MaybeStart{c.start});
    } catch (const std::runtime_error& e) {
      thrown = e.what();
    }
    EXPECT_EQ(thrown, c.thrown);
    EXPECT_EQ(made, c.thrown.empty() ? 42 : 0);
    EXPECT_TRUE(writeOver);
    // Without a thread the write comes first, here; a failed one stops next.
    const bool alone = c.start != Start::Starts;
    EXPECT_EQ(writer == std::this_thread::get_id(), alone);
    EXPECT_EQ(nextRan, !(alone && c.writeFails));
    if (alone && nextRan) {
      EXPECT_TRUE(overWhenNextBegan);
    }
  }
}

}  // namespace

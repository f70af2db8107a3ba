// runMain: whatever ends the body becomes one line on standard output and an
// exit status; no exception leaves it.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "common/fatal.h"

namespace {

int returnsFive(int, char**) { return 5; }
// The status 4 differs from those expected of the other bodies, so it shows that the exception's
// own status is passed on.
int throwsFatal(int, char**) { throw ct::Fatal("Cannot open link file 'x'", 4); }
int throwsBadAlloc(int, char**) { throw std::bad_alloc(); }
int throwsSystemError(int, char**) {
  throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread");
}
int throwsRuntimeError(int, char**) { throw std::runtime_error("something broke"); }

TEST(RunMain, EveryEndIsOneLineAndAStatus) {
  // The wording of an error code belongs to the standard library and differs between platforms, so
  // it is fetched here and not spelled out in the table.
  const std::string busy = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  struct Case {
    int (*body)(int, char**);
    int status;
    std::string output;
  } cases[] = {
      {returnsFive, 5, ""},
      {throwsFatal, 4, "Cannot open link file 'x'\n"},
      {throwsBadAlloc, 3, "Error: out of memory\n"},
      {throwsSystemError, 1, "Error: thread: " + busy + "\n"},
      {throwsRuntimeError, 1, "Error: something broke\n"},
  };
  for (const Case& c : cases) {
    // The capture has to start before the body runs and be collected before the next round,
    // because googletest allows one capture of standard output at a time.
    testing::internal::CaptureStdout();
    const int status = ct::runMain(c.body, 0, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
    EXPECT_EQ(status, c.status);
  }
}

}  // namespace

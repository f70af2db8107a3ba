// A grid's write on a thread of its own while the next grid is made: the
// write is mostly a wait for the disk.
#pragma once

#include <exception>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "common/parallel.h"

namespace ct::demnet {

// Runs write on a thread of its own while next runs on this one, and returns
// what next made. A failed write ends the run as it would have before next
// began, whatever next did; a failed next ends it once the write is done. A
// thread that cannot be started leaves both to this one, one after the other.
template <class Write, class Next, class Start = ct::StartThread>
auto besideWrite(Write write, Next next, Start start = {}) -> decltype(next()) {
  std::exception_ptr writeFailed, nextFailed;
  std::thread writer;
  try {
    writer = start([&] {
      try {
        write();
      } catch (...) {
        writeFailed = std::current_exception();
      }
    });
  } catch (const std::system_error&) {
  } catch (const std::bad_alloc&) {
  }
  if (!writer.joinable()) {
    write();
    return next();
  }
  std::optional<decltype(next())> made;
  try {
    made.emplace(next());
  } catch (...) {
    nextFailed = std::current_exception();
  }
  writer.join();
  if (writeFailed) std::rethrow_exception(writeFailed);
  if (nextFailed) std::rethrow_exception(nextFailed);
  return std::move(*made);
}

}  // namespace ct::demnet

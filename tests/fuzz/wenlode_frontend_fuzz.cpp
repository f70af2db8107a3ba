// wenlode's front end: the command line (first byte odd; the bytes split at
// NUL into arguments) or the dialogue (the bytes as standard input).
#include <sstream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "programs/wenlode/wenlode.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ct::fuzz::Bytes bytes(data, size);
  const bool commandLine = bytes.u8() & 1;
  const std::string text = bytes.rest();
  std::vector<std::string> args;
  if (commandLine) args = ct::fuzz::splitArgs(text);
  std::istringstream in(commandLine ? std::string() : text);
  std::ostringstream console;
  try {
    ct::parseWenlode(args, in, console);
  } catch (const ct::Fatal&) {
  }
  return 0;
}

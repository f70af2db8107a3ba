// tamrick's front end: the command line (first byte odd; the bytes split at
// NUL into arguments) or the prompt answers (the bytes as standard input).
#include <sstream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "programs/tamrick/tamrick.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ct::fuzz::Bytes bytes(data, size);
  const bool commandLine = bytes.u8() & 1;
  const std::string text = bytes.rest();
  try {
    if (commandLine) {
      const ct::TamrickSettings s = ct::settingsFromCommandLine(ct::fuzz::splitArgs(text));
      if (s.binnedTable.size() < 6 || s.binnedTable.compare(s.binnedTable.size() - 6, 6, "sa.dat") != 0)
        __builtin_trap();
    } else {
      std::istringstream in(text);
      std::ostringstream out;
      ct::settingsFromPrompts(in, out);
    }
  } catch (const ct::Fatal&) {
  }
  return 0;
}

// The new tools' command lines (the bytes after the first split at NUL into
// arguments), through each tool's own parse: netstats, netexport, netreport
// and demnet by the first byte. A Fatal is the refusal, with a status other
// than 0; the settings of a network tool's run name the network files by
// their fixed endings whatever the prefix.
#include <string>
#include <vector>

#include "common/fatal.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/demnet/demnet.h"
#include "tools/netexport/netexport.h"
#include "tools/netreport/netreport.h"
#include "tools/netstats/netstats.h"

namespace {

bool endsWith(const std::string& s, const char* end) {
  const std::string e(end);
  return s.size() >= e.size() && s.compare(s.size() - e.size(), e.size(), e) == 0;
}

void networkFiles(const std::string& linkFile, const std::string& coordFile) {
  if (!endsWith(linkFile, "tree.dat") || !endsWith(coordFile, "coord.dat")) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ct::fuzz::Bytes bytes(data, size);
  const uint8_t tool = bytes.u8() % 4;
  const std::vector<std::string> args = ct::fuzz::splitArgs(bytes.rest());
  try {
    switch (tool) {
      case 0: {
        const ct::netstats::Settings s = ct::netstats::parseArguments(args);
        if (s.request == ct::Request::Run) networkFiles(s.linkFile, s.coordFile);
        break;
      }
      case 1: {
        const ct::netexport::Settings s = ct::netexport::parseArguments(args);
        if (s.request == ct::Request::Run) networkFiles(s.linkFile, s.coordFile);
        break;
      }
      case 2: {
        const ct::netreport::Settings s = ct::netreport::parseArguments(args);
        if (s.request == ct::Request::Run && s.stats.request == ct::Request::Run)
          networkFiles(s.stats.linkFile, s.stats.coordFile);
        break;
      }
      default:
        ct::demnet::parseArguments(args);
        break;
    }
  } catch (const ct::Fatal& f) {
    if (f.status() == 0) __builtin_trap();
  }
  return 0;
}

// The network loader on arbitrary file contents: link records (CT_FUZZ_LINKS)
// or point records. A Fatal is the expected refusal of bad input.
#include <memory>
#include <sstream>

#include "common/fatal.h"
#include "network/network.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // One network for the whole run: the tables are large and the loader only
  // writes rows, so clearing them per input would cost more than the parse.
  static auto net = std::make_unique<ct::ChannelNetwork>();
  static const std::string path = ct::fuzz::scratchPath("network");
  ct::fuzz::writeScratch(path, data, size);
  std::ostringstream console;
  try {
#ifdef CT_FUZZ_LINKS
    ct::NetworkInput in(path, "link file");
    ct::loadLinks(in, *net, console);
    if (net->linkCount < 0 || net->linkCount > ct::MAX_LINKS) __builtin_trap();
#else
    ct::NetworkInput in(path, "coordinate file");
    ct::loadPoints(in, *net, console);
    if (net->pointCount < 0 || net->pointCount > ct::MAX_POINTS) __builtin_trap();
#endif
  } catch (const ct::Fatal& f) {
    // The refusal names the file.
    if (std::string(f.what()).find(path) == std::string::npos) __builtin_trap();
  }
  return 0;
}

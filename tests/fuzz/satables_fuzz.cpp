// The readers of tamrick's tables on arbitrary file contents: the raw pairs
// (saraw.dat; first byte even) and the binned table (sa.dat; odd), as
// netstats and netreport read them. Either a refusal that names the file,
// or no more rows than the file has lines after its heading.
#include <algorithm>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "tests/fuzz/fuzz_support.h"
#include "tools/netstats/netstats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ct::fuzz::scratchPath("sa.dat");
  if (size == 0) return 0;
  ct::fuzz::writeScratch(path, data + 1, size - 1);
  const size_t lines = 1 + static_cast<size_t>(std::count(data + 1, data + size, '\n'));
  try {
    const size_t rows = (data[0] & 1) == 0 ? ct::netstats::readPairs(path).size()
                                           : ct::netstats::readBinnedTable(path).size();
    if (rows >= lines) __builtin_trap();
  } catch (const ct::Fatal& f) {
    if (std::string(f.what()).find(path) == std::string::npos) __builtin_trap();
  }
  return 0;
}

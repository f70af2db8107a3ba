// wenlode's loader on arbitrary file contents (first byte even: the link
// file, then the reach selection on what loaded; odd: the coordinate file).
#include <sstream>
#include <vector>

#include "common/fatal.h"
#include "programs/wenlode/wenlode.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = ct::fuzz::scratchPath("wenlode");
  if (size == 0) return 0;
  const bool tree = (data[0] & 1) == 0;
  ct::fuzz::writeScratch(path, data + 1, size - 1);
  try {
    if (tree) {
      const std::vector<ct::LinkRecord> links = ct::loadTreeFile(path);
      std::vector<ct::PointRecord> points(16, ct::PointRecord{0, 0, 0, 0, 1});
      const ct::Subnetwork sub = ct::reachselect(links, points, data[0] >> 1, path);
      if (sub.IT != 2 * sub.N - 1) __builtin_trap();
    } else {
      ct::loadCoordFile(path);
    }
  } catch (const ct::Fatal& f) {
    // Every refusal names the file (a cycle included: the reach table has
    // room for the walk to meet it).
    const std::string what = f.what();
    if (what.find(path) == std::string::npos && what.rfind("Unable", 0) != 0) __builtin_trap();
  }
  return 0;
}

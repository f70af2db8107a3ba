// The network programs' front end: the command line (CT_FUZZ_ARGS; the bytes
// split at NUL into arguments) or the prompt answers (the bytes as standard
// input), for each of the four programs' settings.
#include <sstream>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "programs/dorvish/dorvish.h"
#include "programs/frontend/frontend.h"
#include "programs/kelvane/kelvane.h"
#include "programs/pellor/pellor.h"
#include "programs/quonder/quonder.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ct::fuzz::Bytes bytes(data, size);
  const ct::NetworkProgramInfo* infos[] = {&ct::pellorInfo(), &ct::quonderInfo(), &ct::kelvaneInfo(),
                                           &ct::dorvishInfo()};
  const ct::NetworkProgramInfo& info = *infos[bytes.u8() % 4];
  const std::string text = bytes.rest();
  try {
#ifdef CT_FUZZ_ARGS
    const ct::NetworkSettings s = ct::parseNetworkArgs(info, ct::fuzz::splitArgs(text));
    // The names end in their fixed endings whatever the prefix.
    if (s.linkFile.size() < 8 || s.linkFile.compare(s.linkFile.size() - 8, 8, "tree.dat") != 0) __builtin_trap();
#else
    std::istringstream in(text);
    std::ostringstream out;
    ct::promptNetworkSettings(info, in, out);
#endif
  } catch (const ct::Fatal&) {
  }
  return 0;
}

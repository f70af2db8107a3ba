#include "programs/pellor/pellor.h"

#include <memory>
#include <ostream>

#include "common/output.h"
#include "network/network.h"

namespace ct {

void pellorAnalysis(const std::string& coordFile, const std::string& linkFile, const std::string& outputFile,
                    int32_t /*link_no*/, float /*min_area*/, std::ostream& console) {
  auto net = std::make_unique<ChannelNetwork>();
  loadNetwork(linkFile, coordFile, *net, console);
  // An existing table is never replaced.
  OutputFile out(outputFile, OutputFile::Mode::CreateNew);
  out.close();
}

}  // namespace ct

// bench_load ours|fscanf <linkfile> <coordfile>: loads a network either with
// the project's loader or with one fscanf call per value, the comparison the
// block loader is measured against.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <sstream>

#include "network/network.h"

namespace {

// Reads whitespace-separated records only (no commas), which is all the
// generated benchmark files hold.
long scanfLoad(const char* linkFile, const char* coordFile, ct::ChannelNetwork& net) {
  long n = 0;
  if (std::FILE* f = std::fopen(linkFile, "r")) {
    for (auto& l : net.links) {
      if (std::fscanf(f, "%d %d %d %d %d %d %d", &l.firstValue, &l.startPoint, &l.endPoint, &l.downstreamLink,
                      &l.upstreamLink1, &l.upstreamLink2, &l.order) != 7)
        break;
      ++n;
    }
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen(coordFile, "r")) {
    for (auto& p : net.points) {
      if (std::fscanf(f, "%f %f %f %f %f", &p.x, &p.y, &p.distance, &p.elevation, &p.area) != 5) break;
      ++n;
    }
    std::fclose(f);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_load ours|fscanf <linkfile> <coordfile>\n");
    return 2;
  }
  auto net = std::make_unique<ct::ChannelNetwork>();
  long records;
  if (std::strcmp(argv[1], "ours") == 0) {
    std::ostringstream console;
    ct::loadNetwork(argv[2], argv[3], *net, ct::linesTo(console));
    records = net->linkCount + net->pointCount;
  } else {
    records = scanfLoad(argv[2], argv[3], *net);
  }
  std::printf("%ld records\n", records);
  return 0;
}

// netgen: writes a random consistent network as <prefix>tree.dat and
// <prefix>coord.dat.
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "common/about.h"
#include "common/fatal.h"
#include "tools/netgen/netgen.h"

namespace {

const char* kUsage =
    "usage: netgen <prefix> [-seed N] [-sources N] [-minpoints N] [-maxpoints N] [-points TOTAL]\n"
    "              [-single SHARE] [-quantum AREA] [-deep SHARE] [-noshuffle] [-commas] [-split] [-trailing]";

double number(const char* option, const char* text) {
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  if (end == text || *end != '\0') throw ct::Fatal(std::string("netgen: bad value for ") + option);
  return v;
}

int body(int argc, char** argv) {
  if (const ct::Request r = ct::requestOf(std::vector<std::string>(argv + 1, argv + argc)); r != ct::Request::Run)
    return ct::answerRequest(r, "netgen", std::string(kUsage) + "\n", std::cout);
  if (argc < 2) {
    std::cout << kUsage << "\n";
    return 2;
  }
  try {
    ct::NetgenOptions o;
    ct::NetgenFormat f;
    for (int i = 2; i < argc; ++i) {
      const std::string a = argv[i];
      auto value = [&]() -> double {
        if (i + 1 >= argc) throw ct::Fatal("netgen: " + a + " needs a value");
        const char* option = argv[i];
        ++i;
        return number(option, argv[i]);
      };
      if (a == "-seed") o.seed = static_cast<uint64_t>(value());
      else if (a == "-sources") o.sources = static_cast<int32_t>(value());
      else if (a == "-minpoints") o.minPoints = static_cast<int32_t>(value());
      else if (a == "-maxpoints") o.maxPoints = static_cast<int32_t>(value());
      else if (a == "-points") o.totalPoints = static_cast<int32_t>(value());
      else if (a == "-single") o.singlePointShare = value();
      else if (a == "-quantum") o.areaQuantum = value();
      else if (a == "-deep") o.deepShare = value();
      else if (a == "-noshuffle") o.shuffle = false;
      else if (a == "-commas") f.commas = true;
      else if (a == "-split") f.splitRecords = true;
      else if (a == "-trailing") f.trailingValues = true;
      else throw ct::Fatal("netgen: unknown option " + a);
    }
    const ct::GeneratedNetwork g = ct::generateNetwork(o);
    ct::writeNetwork(g, argv[1], f);
    std::cout << g.links.size() << " links, " << g.points.size() << " points\n";
    return 0;
  } catch (const ct::Fatal& stop) {
    // Every failure is followed by the usage.
    throw ct::Fatal(std::string(stop.what()) + "\n" + kUsage, stop.status());
  }
}

}  // namespace

int main(int argc, char** argv) { return ct::runMain(body, argc, argv); }

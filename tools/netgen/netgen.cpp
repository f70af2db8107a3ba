// Random consistent channel networks: tree shape, numbering, point values and
// the two files' text.
#include "tools/netgen/netgen.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>
#include <ostream>
#include <string>

#include "common/fatal.h"

#include "network/network.h"

#include "common/output.h"

namespace ct {
namespace {

// splitmix64: small, fast and the same everywhere, unlike the standard
// library's distributions.
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  // The state only steps by a fixed odd constant, so it passes through all 2^64 values before
  // repeating; the shifts and multiplications mix a copy and never feed back into it. Each call
  // uses up one step, so adding, removing or reordering draws changes every later value of a
  // seeded network.
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 53 bits scaled by 2^-53: every result is an exact double from 0 up to but not
  // including 1.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  double uniform(double lo, double hi) { return lo + (hi - lo) * uniform(); }
  // An integer in [0, n).
  int64_t below(int64_t n) { return static_cast<int64_t>(next() % static_cast<uint64_t>(n)); }
  // As uniform() stays below 1, a p of 1 always succeeds and a p of 0 never does. A draw is used
  // up in either case.
  bool chance(double p) { return uniform() < p; }

 private:
  uint64_t state_;
};

// A link while the tree is being built. The indices are positions in the vector of nodes, in order
// of creation, not the link numbers of the files. A node has either two children or none, so
// testing child1 alone tells a source.
struct Node {
  int32_t parent = -1;
  int32_t child1 = -1;
  int32_t child2 = -1;
  int32_t points = 0;
  int32_t order = 1;
  double need = 0;     // largest area among the link's points above its end point
  double topArea = 0;  // area at the link's start point (links of two or more points)
};

// Running values in double precision. They are narrowed to float only when a point is stored, so
// rounding does not build up along a path.
struct Values {
  double x = 0, y = 0, distance = 0, elevation = 0, area = 0;
};

// Gives each link its number of points. Without a total they are drawn from the range. With one,
// each link that may grow starts small and the rest is dealt out singly: three links, a total of
// 10 and a least count of 2 use 6 at first and leave 4 to spread. maxPoints has no effect in that
// case.
std::vector<int32_t> pointCounts(const NetgenOptions& o, int32_t nLinks, Rng& rng) {
  std::vector<int32_t> counts(static_cast<size_t>(nLinks));
  const int32_t lo = std::max(1, o.minPoints);
  // A greatest count below the least is raised to it, so the range is never empty and below()
  // never gets 0.
  const int32_t hi = std::max(lo, o.maxPoints);
  std::vector<int32_t> growable;
  int64_t used = 0;
  for (int32_t i = 0; i < nLinks; ++i) {
    int32_t& c = counts[static_cast<size_t>(i)];
    if (rng.chance(o.singlePointShare)) {
      c = 1;
    } else {
      // The + 1 makes the upper end reachable: for 2 to 6, below(5) gives 0 to 4. With a total the
      // start is at most 2 points, which leaves more to spread at random.
      c = o.totalPoints > 0 ? std::min(lo, 2) : lo + static_cast<int32_t>(rng.below(hi - lo + 1));
      growable.push_back(i);
    }
    used += c;
  }
  if (o.totalPoints <= 0) return counts;
  // Negative when the starting counts alone exceed the total. A positive remainder with no
  // growable link has nowhere to go, since single-point links keep their one point.
  int64_t left = o.totalPoints - used;
  if (left < 0 || (left > 0 && growable.empty()))
    throw Fatal("netgen: totalPoints does not fit the number of links");
  // One point at a time to a random growable link, so the counts add up to the total exactly.
  for (; left > 0; --left) ++counts[static_cast<size_t>(growable[static_cast<size_t>(rng.below(static_cast<int64_t>(growable.size())))])];
  return counts;
}

// With a quantum of 500, an area of 1234.5 becomes 1000. Rounding down can make neighbouring areas
// equal but cannot reverse their order, so areas still do not shrink downstream.
float quantized(double area, double quantum) {
  if (quantum > 0) area = std::floor(area / quantum) * quantum;
  return static_cast<float>(area);
}

}  // namespace

// Builds the tree first, then sums areas from the sources down, then sets point values from the
// outlet up. Both passes rely on a child having a higher index than its parent. One generator
// serves all steps in a fixed order, so equal options give an equal network.
GeneratedNetwork generateNetwork(const NetgenOptions& o) {
  if (o.sources < 1) throw Fatal("netgen: at least one source");
  Rng rng(o.seed);
  // A split turns one source into a junction with two new sources: one more source, two more
  // links. From a single link, 8 sources therefore take 7 splits and make 15 links.
  const int32_t nLinks = 2 * o.sources - 1;

  // Shape: split a source into two until there are enough; parents are
  // always created before their children.
  std::vector<Node> nodes(1);
  nodes.reserve(static_cast<size_t>(nLinks));
  std::vector<int32_t> leaves{0};
  while (static_cast<int32_t>(leaves.size()) < o.sources) {
    // The last entry is the second child of the latest split once a split has been made. With
    // deepShare at 1 it is split each time, which gives one long chain with a single source
    // joining at every step.
    const size_t li = rng.chance(o.deepShare) ? leaves.size() - 1
                                              : static_cast<size_t>(rng.below(static_cast<int64_t>(leaves.size())));
    const int32_t leaf = leaves[li];
    const int32_t c1 = static_cast<int32_t>(nodes.size());
    nodes.push_back(Node{});
    nodes.push_back(Node{});
    nodes[static_cast<size_t>(c1)].parent = leaf;
    nodes[static_cast<size_t>(c1) + 1].parent = leaf;
    nodes[static_cast<size_t>(leaf)].child1 = c1;
    nodes[static_cast<size_t>(leaf)].child2 = c1 + 1;
    // The first child takes over the slot of the split link and the second is appended, so the
    // list holds exactly the links without children. For three sources it may go from {0} to {1,
    // 2} to {1, 3, 4}.
    leaves[li] = c1;
    leaves.push_back(c1 + 1);
  }
  const std::vector<int32_t> counts = pointCounts(o, nLinks, rng);
  for (int32_t i = 0; i < nLinks; ++i) nodes[static_cast<size_t>(i)].points = counts[static_cast<size_t>(i)];

  // Orders and areas, children before parents. need is what the junction
  // below the link must reach; a single-point link passes its children's on.
  std::vector<std::vector<double>> areas(static_cast<size_t>(nLinks));
  // Counting down visits both children before their parent, so their need and order are ready when
  // the parent reads them.
  for (int32_t i = nLinks - 1; i >= 0; --i) {
    Node& n = nodes[static_cast<size_t>(i)];
    double above;
    if (n.child1 < 0) {
      above = rng.uniform(1000, 5000);
    } else {
      const Node& a = nodes[static_cast<size_t>(n.child1)];
      const Node& b = nodes[static_cast<size_t>(n.child2)];
      n.order = strahlerJoin(a.order, b.order);
      // The junction gets at least the sum of its branches: needs of 1500 and 2500 with a draw of
      // 50 give 4050. No point above it can then have a larger area.
      above = a.need + b.need + rng.uniform(0, 200);
    }
    auto& own = areas[static_cast<size_t>(i)];  // the points above the end point
    // A single point is start and end at once and takes its values from the link below, so it has
    // no area of its own to store.
    if (n.points == 1) {
      n.need = above;
    } else {
      n.topArea = above;
      double a = above;
      // Fills points - 1 areas, from the start point downstream; a link of 4 points stores 3. The
      // area never falls along the way and stays level in about a fifth of the steps, so ties
      // occur even without a quantum.
      for (int32_t p = 0; p + 1 < n.points; ++p) {
        if (p > 0) a += rng.chance(0.2) ? 0 : rng.uniform(0, 500);
        own.push_back(a);
      }
      n.need = a;
    }
  }

  // Link numbers: the outlet keeps 0.
  std::vector<int32_t> number(static_cast<size_t>(nLinks));
  // number[i] is the link number in the files of node i; without shuffling the two are the same.
  std::iota(number.begin(), number.end(), 0);
  std::vector<int32_t> blockOrder = number;  // which link's points come first in the file
  if (o.shuffle) {
    // A Fisher-Yates shuffle of positions 1 and up: the partner is drawn from 1 to i, so position
    // 0 is never touched.
    for (int32_t i = nLinks - 1; i > 1; --i)
      std::swap(number[static_cast<size_t>(i)], number[static_cast<size_t>(1 + rng.below(i))]);
    // Here position 0 takes part as well, so the outlet's points may lie anywhere in the
    // coordinate file.
    for (int32_t i = nLinks - 1; i > 0; --i)
      std::swap(blockOrder[static_cast<size_t>(i)], blockOrder[static_cast<size_t>(rng.below(i + 1))]);
  }
  std::vector<int32_t> firstPoint(static_cast<size_t>(nLinks));
  int32_t nextPoint = 0;
  // Each link gets one unbroken block of points. With 2 points in link 0 and 3 in link 1, the
  // order {1, 0} gives link 1 points 0 to 2 and link 0 points 3 to 4.
  for (int32_t i : blockOrder) {
    firstPoint[static_cast<size_t>(i)] = nextPoint;
    nextPoint += nodes[static_cast<size_t>(i)].points;
  }

  GeneratedNetwork g;
  g.links.resize(static_cast<size_t>(nLinks));
  g.points.resize(static_cast<size_t>(nextPoint));

  // Point values, parents before children: a link's end point repeats the
  // start point of the link below, and the values grow upstream from it.
  std::vector<Values> startOf(static_cast<size_t>(nLinks));
  // Counting up makes sure the parent's start values are known before a child copies them.
  for (int32_t i = 0; i < nLinks; ++i) {
    const Node& n = nodes[static_cast<size_t>(i)];
    Values v;
    // The outlet's end point is the origin of the network: x, y and distance 0, elevation 100, and
    // an area no smaller than any above it.
    if (n.parent < 0) {
      v.elevation = 100;
      v.area = n.need + rng.uniform(0, 200);
    } else {
      // The copy is exact and is rounded in the same way when stored, so the shared junction has
      // identical floats in every link that meets there.
      v = startOf[static_cast<size_t>(n.parent)];
    }
    const int32_t first = firstPoint[static_cast<size_t>(i)];
    const int32_t last = first + n.points - 1;
    const auto& own = areas[static_cast<size_t>(i)];
    // Runs from the end point up to the start point. The end point is stored with the inherited
    // values unchanged; only the points above it take a step.
    for (int32_t p = last; p >= first; --p) {
      if (p != last) {
        const double angle = rng.uniform(0, 6.283185307179586);
        const double step = rng.uniform(10, 100);
        v.x += step * std::cos(angle);
        v.y += step * std::sin(angle);
        // The distance grows by 1 to 1.3 times the straight step, so the way along the channel is
        // never shorter than the straight line between two points.
        v.distance += step * rng.uniform(1, 1.3);
        // About one step in ten is level; otherwise the channel rises by up to 5 upstream and
        // never falls.
        v.elevation += rng.chance(0.1) ? 0 : rng.uniform(0, 5);
        // The areas were stored from the start point down, so the offset in the block is the
        // index. The end point is left out above because it has no entry.
        v.area = own[static_cast<size_t>(p - first)];
      }
      PointRecord& r = g.points[static_cast<size_t>(p)];
      r.x = static_cast<float>(v.x);
      r.y = static_cast<float>(v.y);
      r.distance = static_cast<float>(v.distance);
      r.elevation = static_cast<float>(v.elevation);
      // Only the stored value is rounded down; the running area stays exact for the links above.
      r.area = quantized(v.area, o.areaQuantum);
    }
    // These are the start point's values, where the children join. For a single-point link they
    // equal those of its parent's start, which the children then inherit in turn.
    startOf[static_cast<size_t>(i)] = v;

    // Links are stored at the position of their number, and references to other links go through
    // number as well; a bare node index would be wrong once shuffled.
    LinkRecord& l = g.links[static_cast<size_t>(number[static_cast<size_t>(i)])];
    l.firstValue = number[static_cast<size_t>(i)];
    l.startPoint = first;
    l.endPoint = last;
    l.downstreamLink = n.parent < 0 ? -1 : number[static_cast<size_t>(n.parent)];
    if (n.child1 < 0) {
      // Both ways of saying "no upstream link" occur in real files.
      const int32_t none = rng.chance(0.5) ? -1 : 0;
      // A 0 here is not ambiguous: link 0 is the outlet, which is upstream of no link.
      l.upstreamLink1 = none;
      l.upstreamLink2 = none;
    } else {
      l.upstreamLink1 = number[static_cast<size_t>(n.child1)];
      l.upstreamLink2 = number[static_cast<size_t>(n.child2)];
    }
    l.order = n.order;
  }
  return g;
}

namespace {

// Sixteen characters are enough, as the longest value, -2147483648, takes 11. to_chars writes no
// terminating zero, so the end comes from the returned pointer.
void appendInt(std::string& out, int32_t v) {
  char buf[16];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Without a precision, to_chars writes the shortest text that reads back as the same float, and it
// does not depend on the locale. Junction points repeated in several links therefore stay
// identical in the file.
void appendReal(std::string& out, float v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

template <size_t K, class Put>
std::string format(size_t count, const NetgenFormat& f, uint64_t seed, Put put) {
  // The layout has its own generator, so commas, breaks and extra values never alter the network
  // itself.
  Rng rng(seed);
  std::string out;
  for (size_t i = 0; i < count; ++i) {
    // Index of the value that starts a new line. For 7 values it is 1 to 6, or 7 for no break, an
    // index the loop never reaches. K must be at least 2, or below() would get 0.
    const size_t breakAfter = f.splitRecords && rng.chance(0.3) ? 1 + static_cast<size_t>(rng.below(K - 1)) : K;
    for (size_t v = 0; v < K; ++v) {
      if (v > 0) {
        if (v == breakAfter)
          out += '\n';
        else
          out += f.commas ? (rng.chance(0.5) ? "," : ", ") : " ";
      }
      put(out, i, v);
    }
    // The extra text follows the record's last value on the same line, so the expected values
    // still come first.
    if (f.trailingValues && rng.chance(0.2)) out += f.commas ? ",99,x" : " 99 x";
    out += '\n';
    // The previous newline already ended the record, so this one leaves an empty line.
    if (f.splitRecords && rng.chance(0.1)) out += "\n";
  }
  return out;
}

}  // namespace

// The order of the array below is the order of the columns in the link file.
std::string formatLinks(const std::vector<LinkRecord>& links, const NetgenFormat& f, uint64_t seed) {
  return format<7>(links.size(), f, seed, [&](std::string& out, size_t i, size_t v) {
    const LinkRecord& l = links[i];
    const int32_t values[7] = {l.firstValue,    l.startPoint,    l.endPoint, l.downstreamLink,
                               l.upstreamLink1, l.upstreamLink2, l.order};
    appendInt(out, values[v]);
  });
}

// Five columns per point. A point's number is not written: links refer to it by its position among
// the records.
std::string formatPoints(const std::vector<PointRecord>& points, const NetgenFormat& f, uint64_t seed) {
  return format<5>(points.size(), f, seed, [&](std::string& out, size_t i, size_t v) {
    const PointRecord& p = points[i];
    const float values[5] = {p.x, p.y, p.distance, p.elevation, p.area};
    appendReal(out, values[v]);
  });
}

// The prefix is joined directly to the names, so net gives nettree.dat. Both texts are complete
// before the first file is opened.
void writeNetwork(const GeneratedNetwork& net, const std::string& prefix, const NetgenFormat& format) {
  const std::pair<std::string, std::string> files[] = {
      {prefix + "tree.dat", formatLinks(net.links, format)},
      {prefix + "coord.dat", formatPoints(net.points, format)},
  };
  for (const auto& [name, text] : files) {
    OutputFile out(name, OutputFile::Mode::Replace, "network file");
    out.write(text);
    out.close();
  }
}

// Loads a generated network into tables that already have their size, as if read from a file. The
// tables keep that size, and a network that does not fit is refused before anything is changed.
void toChannelNetwork(const GeneratedNetwork& gen, ChannelNetwork& net, const std::string& linkFileName) {
  if (gen.links.size() > net.links.size() || gen.points.size() > net.points.size())
    throw Fatal("netgen: network larger than the loader's tables");
  // Entries past the generated ones are reset to defaults, so nothing of an earlier network
  // remains behind the new counts.
  std::fill(net.links.begin(), net.links.end(), LinkRecord{});
  std::fill(net.points.begin(), net.points.end(), PointRecord{});
  std::copy(gen.links.begin(), gen.links.end(), net.links.begin());
  std::copy(gen.points.begin(), gen.points.end(), net.points.begin());
  net.linkCount = static_cast<int32_t>(gen.links.size());
  net.pointCount = static_cast<int32_t>(gen.points.size());
  net.linkFileName = linkFileName;
  net.coordFileName = linkFileName;
}

namespace {

using cli::Kind;

constexpr cli::Rule kCount{.kind = Kind::Whole, .whole = cli::wholeFrom(1)};
constexpr cli::Rule kShare{.kind = Kind::Real, .real = cli::between(0, 1)};

// parseNetgenArgs takes the options by these flag strings, so a flag renamed here has to be
// renamed there too.
const cli::Table kTable{
    .tool = "netgen",
    .purpose = "a random consistent channel network as a link and a coordinate file, for tests and benchmarks.",
    .positionals = {{.name = "<prefix>", .meaning = "the files written are <prefix>tree.dat and <prefix>coord.dat"}},
    .options = {{.flag = "-seed",
                 .rule = {.kind = Kind::Whole, .whole = cli::wholeFrom(0, std::numeric_limits<int64_t>::max())},
                 .values = "n",
                 .meaning = "seed of the generator (the same network for the same options)",
                 .fallback = "1"},
                {.flag = "-sources",
                 .rule = {.kind = Kind::Whole, .whole = cli::wholeFrom(1, int64_t{1} << 30)},
                 .values = "n",
                 .meaning = "channel sources; the network has 2n - 1 links",
                 .fallback = "8"},
                {.flag = "-minpoints",
                 .rule = kCount,
                 .values = "n",
                 .meaning = "least points of a link, its junction point included",
                 .fallback = "2"},
                {.flag = "-maxpoints",
                 .rule = kCount,
                 .values = "n",
                 .meaning = "most points of a link (drawn uniformly from the range)",
                 .fallback = "6"},
                {.flag = "-points",
                 .rule = {.kind = Kind::Whole, .whole = cli::wholeFrom(0)},
                 .values = "total",
                 .meaning = "exactly this many points in all, spread at random (0: from the range)",
                 .fallback = "0"},
                {.flag = "-single",
                 .rule = kShare,
                 .values = "share",
                 .meaning = "share of links made of a single point",
                 .fallback = "0"},
                {.flag = "-quantum",
                 .rule = {.kind = Kind::Real, .real = cli::atLeast(0)},
                 .values = "area",
                 .meaning = "areas rounded down to multiples of this, so that many tie (0: not rounded)",
                 .unit = "map units squared",
                 .fallback = "0"},
                {.flag = "-deep",
                 .rule = kShare,
                 .values = "share",
                 .meaning = "share of splits taken at the newest source: long chains, a deep tree",
                 .fallback = "0"},
                {.flag = "-noshuffle", .meaning = "link numbers and point blocks in the order they are made"},
                {.flag = "-commas", .meaning = "values separated by commas as well as blanks"},
                {.flag = "-split", .meaning = "some records over two or three lines, blank lines between some"},
                {.flag = "-trailing", .meaning = "extra values after some records' last value"}},
    .examplePrefix = "net",
    .writes = {{"nettree.dat, netcoord.dat", "the links and the points"}},
    .example = "netgen net -seed 7 -sources 40",
    .readme = "Tools"};

// Every failure of the program is followed by its usage.
[[noreturn]] void stopWithUsage(const std::string& message, int status = 1) {
  throw Fatal(message + "\n" + cli::usage(kTable), status);
}

}  // namespace

const cli::Table& netgenTable() { return kTable; }

// A help or version request returns at once, with the prefix and options left at their defaults.
NetgenSettings parseNetgenArgs(const std::vector<std::string>& args) {
  NetgenSettings s;
  const cli::Parsed p = cli::parse(kTable, args);
  s.request = p.request;
  if (s.request != Request::Run) return s;
  s.prefix = p.positional(0);
  NetgenOptions& o = s.options;
  p.take("-seed", o.seed);
  p.take("-sources", o.sources);
  p.take("-minpoints", o.minPoints);
  p.take("-maxpoints", o.maxPoints);
  p.take("-points", o.totalPoints);
  p.take("-single", o.singlePointShare);
  p.take("-quantum", o.areaQuantum);
  p.take("-deep", o.deepShare);
  // The flag is the negative of the setting: without -noshuffle this stays false and shuffling is
  // on.
  bool inOrder = false;
  p.take("-noshuffle", inOrder);
  o.shuffle = !inOrder;
  p.take("-commas", s.format.commas);
  p.take("-split", s.format.splitRecords);
  p.take("-trailing", s.format.trailingValues);
  return s;
}

// The network is generated in full before any file is written, so options that cannot be met leave
// no output. A Fatal is thrown again with its own status and the usage added; other exceptions
// pass through unchanged.
int runNetgen(const NetgenSettings& s, std::ostream& console) {
  if (s.request != Request::Run) return cli::answer(s.request, kTable, console);
  try {
    const GeneratedNetwork g = generateNetwork(s.options);
    writeNetwork(g, s.prefix, s.format);
    console << g.links.size() << " links, " << g.points.size() << " points\n";
    return 0;
  } catch (const Fatal& stop) {
    // Does not return, so the function needs no value after the catch.
    stopWithUsage(stop.what(), stop.status());
  }
}

}  // namespace ct

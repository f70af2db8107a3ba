// The checked table access: the walk's wording, messages of the caller's own
// built only on a stop, and runs of points checked as a whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fatal.h"
#include "network/network.h"

namespace {

using ct::LinkRecord;
using ct::NetworkTables;
using ct::PointRecord;

// Three links and four points, the points told apart by x.
const std::vector<LinkRecord> kLinks(3, LinkRecord{0, 0, 0, -1, -1, -1, 1});
const std::vector<PointRecord> kPoints = {{0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {2, 0, 0, 0, 0}, {3, 0, 0, 0, 0}};

template <class F>
std::string stopOf(F&& f) {
  try {
    f();
  } catch (const ct::Fatal& e) {
    EXPECT_EQ(e.status(), 1);
    return e.what();
  }
  return "no stop";
}

TEST(NetworkTables, WalkWording) {
  const NetworkTables t(kLinks, kPoints, "a/tree.dat");
  EXPECT_EQ(t.checkLink(2, 0), 2);
  EXPECT_EQ(t.point(3, 1).x, 3);
  const std::string file = "Error in link file 'a/tree.dat': ";
  EXPECT_EQ(stopOf([&] { t.checkLink(3, -1); }), file + "outlet link 3 is outside the link table (0 to 2)");
  EXPECT_EQ(stopOf([&] { t.link(-1, 2); }), file + "link 2 refers to link -1, outside the link table (0 to 2)");
  EXPECT_EQ(stopOf([&] { t.checkPoint(4, 1); }), file + "link 1 refers to point 4, outside the point table (0 to 3)");
}

TEST(NetworkTables, OwnMessagesAreBuiltOnlyOnAStop) {
  const NetworkTables t(kLinks, kPoints, "a/tree.dat");
  int built = 0;
  const auto message = [&] {
    ++built;
    return std::string("own words");
  };
  EXPECT_EQ(&t.link(1, message), &kLinks[1]);
  EXPECT_EQ(t.point(0, message).x, 0);
  EXPECT_EQ(built, 0);
  EXPECT_EQ(stopOf([&] { t.link(3, message); }), "own words");
  EXPECT_EQ(stopOf([&] { t.point(-1, message); }), "own words");
  EXPECT_EQ(built, 2);
}

TEST(NetworkTables, PointRuns) {
  const NetworkTables t(kLinks, kPoints, "a/tree.dat");
  const auto message = [] { return std::string("run outside"); };
  struct Case {
    int64_t first, last;
    std::vector<float> xs;  // x of each point of the run
    bool stop;              // the run is refused
  } cases[] = {
      {1, 2, {1, 2}, false}, {0, 3, {0, 1, 2, 3}, false}, {3, 3, {3}, false},
      {5, 4, {}, false},  // first past last: no points, and nothing to check
      {-1, 1, {}, true},  {2, 4, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << " to " << c.last);
    if (c.stop) {
      EXPECT_EQ(stopOf([&] { t.pointRun(c.first, c.last, message); }), "run outside");
      continue;
    }
    std::vector<float> xs;
    for (const PointRecord& p : t.pointRun(c.first, c.last, message)) xs.push_back(p.x);
    EXPECT_EQ(xs, c.xs);
  }
}

}  // namespace

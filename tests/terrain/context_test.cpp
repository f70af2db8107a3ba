// What a host gives a call through its context: the threads of that call
// alone, the stages in order, and a cancel that stops the step before it
// leaves anything behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/context.h"
#include "tests/terrain/grids.h"
#include "terrain/derive.h"

namespace {

using ct::Context;
using ct::GridGeometry;
namespace terrain = ct::terrain;

// Large enough (over 2^18 cells) that the steps take the context's threads.
GridGeometry largeShape() { return ct::test::gridShape(640, 480, 10); }

// The same grid and seed give the same DEM, so two calls can be compared cell by cell. Noise of up
// to 0.5 on top of the 40 levels breaks up many of the ties between neighbours.
std::vector<float> roughDem(const GridGeometry& g, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<float> z = ct::test::randomLevels(rng, g, 40, 0.02);
  // Cells without data are passed over and take no draw from the generator.
  for (float& v : z)
    if (!std::isnan(v)) v += static_cast<float>(std::uniform_real_distribution<double>(0, 0.5)(rng));
  return z;
}

// fetch_add returns the count before adding, so with checks = 3 the questions see 0, 1 and 2 and
// go on, and the fourth sees 3 and cancels, as does each one after it. The counter is atomic
// because worker threads may ask at once, and it is held by reference, so it must outlive the
// context and its copies.
Context cancelledAfter(int checks, std::atomic<int>& seen) {
  Context ctx;
  ctx.cancelled = [checks, &seen] { return seen.fetch_add(1) >= checks; };
  return ctx;
}

// Read through the base reference, as a handler that catches Fatal would see it.
TEST(Context, CancelledIsTheOneFatalWithItsOwnStatus) {
  const ct::Cancelled c;
  const ct::Fatal& f = c;
  EXPECT_EQ(f.status(), 130);
  EXPECT_STREQ(f.what(), "cancelled");
}

TEST(Context, ACancelAtTheFirstCheckStopsEveryStepBeforeItChangesAnything) {
  const GridGeometry g = largeShape();
  const std::vector<float> dem = roughDem(g, 7);
  std::vector<float> filled = dem;
  // The inputs are made without the cancelling context, each from the one before: filled surface,
  // directions, area. A throw below then comes from the step under test.
  terrain::fillDepressions(g, filled, terrain::Fill::Level);
  const std::vector<int16_t> p = terrain::flowDirections(g, filled);
  const terrain::Cells<int32_t> ad8 = terrain::contributingArea(g, p);
  terrain::NetworkRequest request;
  request.given = 200;
  const terrain::D8Routing routed{terrain::Cells<int16_t>(p.begin(), p.end()), ad8};

  std::atomic<int> seen{0};
  const Context ctx = cancelledAfter(0, seen);
  // Steps that work in place get their own copy of the surface or codes, so a case cannot disturb
  // the input of the next one.
  const struct {
    const char* step;
    std::function<void()> run;
  } cases[] = {
      {"level fill", [&] { std::vector<float> z = dem; terrain::fillDepressions(g, z, terrain::Fill::Level, ctx); }},
      {"epsilon fill", [&] { std::vector<float> z = dem; terrain::fillDepressions(g, z, terrain::Fill::Epsilon, ctx); }},
      {"breaching", [&] { std::vector<float> z = dem; terrain::breachDepressions(g, z, {}, ctx); }},
      {"D8 directions", [&] { terrain::flowDirections(g, filled, ctx); }},
      {"flats", [&] { std::vector<int16_t> q = p; terrain::drainFlats(g, filled, q, terrain::flatSplit(g, ctx), ctx); }},
      {"D8 area", [&] { terrain::contributingArea(g, p, {}, ctx); }},
      {"D-infinity", [&] { terrain::dinfFlow(g, filled, p, ctx); }},
      {"network", [&] { terrain::buildNetwork(g, filled, p, ad8, 200, -1, {}, ctx); }},
      {"routing", [&] { std::vector<float> z = dem; terrain::routeD8(g, z, false, nullptr, ctx); }},
      {"tracing", [&] { terrain::traceNetwork(g, filled, routed, request, "dem", ctx); }},
      {"tracing by tiles", [&] { terrain::traceNetworkByTiles(g, filled, p, request, "dem", 64, ctx); }},
  };
  for (const auto& c : cases) {
    seen = 0;
    EXPECT_THROW(c.run(), ct::Cancelled) << c.step;
  }
  // In place: the surface is as it was.
  std::vector<float> z = dem;
  // Here z lives outside the call, so it can still be looked at after the throw; the copies in the
  // cases above are gone by then.
  EXPECT_THROW(terrain::fillDepressions(g, z, terrain::Fill::Level, ctx), ct::Cancelled);
  size_t at = 0;
  EXPECT_TRUE(ct::test::same(z, dem, at)) << "cell " << at;
}

// The step gets through 1, 3 or 10 questions before the cancel. EXPECT_THROW sees just what
// reaches the calling thread, so a cancel noticed on a worker has to be carried back there.
TEST(Context, ACancelLaterOnStopsTheStepOnItsThreads) {
  const GridGeometry g = largeShape();
  for (const int after : {1, 3, 10}) {
    std::atomic<int> seen{0};
    Context ctx = cancelledAfter(after, seen);
    ctx.threads = 4;
    std::vector<float> z = roughDem(g, 11);
    EXPECT_THROW(terrain::routeD8(g, z, false, nullptr, ctx), ct::Cancelled) << after;
  }
}

// The thread ids that ask whether to stop: every block's thread does.
struct SeenThreads {
  std::mutex lock;
  std::set<std::thread::id> ids;
  // The callback keeps a pointer to this object, which must outlive the calls. Ids from every
  // context made here gather in one set, under the lock, and the answer is false so that nothing
  // is cancelled.
  Context context(size_t threads) {
    Context ctx;
    ctx.threads = threads;
    ctx.cancelled = [this] {
      const std::lock_guard<std::mutex> hold(lock);
      ids.insert(std::this_thread::get_id());
      return false;
    };
    return ctx;
  }
};

TEST(Context, EachCallTakesItsOwnThreadsAndTheResultsAreTheSame) {
  const GridGeometry g = largeShape();
  const std::vector<float> dem = roughDem(g, 3);
  SeenThreads one, six, later;
  std::vector<float> z1 = dem, z6 = dem;
  // One after the other and side by side: a call's count is its own.
  std::thread other([&] {
    // z6 belongs to this thread until the join; the main thread reads it only after that.
    const terrain::D8Routing d = terrain::routeD8(g, z6, false, nullptr, six.context(6));
    (void)d;
  });
  const terrain::D8Routing a = terrain::routeD8(g, z1, false, nullptr, one.context(1));
  other.join();
  std::vector<float> z6again = dem;
  const terrain::D8Routing b = terrain::routeD8(g, z6again, false, nullptr, later.context(6));
  size_t at = 0;
  EXPECT_TRUE(ct::test::same(z1, z6again, at)) << "cell " << at;
  EXPECT_TRUE(ct::test::same(z6, z6again, at)) << "cell " << at;
  EXPECT_EQ(ct::test::asVector(a.p), ct::test::asVector(b.p));
  EXPECT_EQ(ct::test::asVector(a.ad8), ct::test::asVector(b.ad8));
  // Both calls get the same surface and codes, so the thread count is the one thing that differs.
  const terrain::DinfFlow fa = terrain::dinfFlow(g, z1, a.p, one.context(1));
  const terrain::DinfFlow fb = terrain::dinfFlow(g, z1, a.p, later.context(6));
  EXPECT_EQ(ct::test::asVector(terrain::dinfArea(g, fa, {}, one.context(1))),
            ct::test::asVector(terrain::dinfArea(g, fb, {}, later.context(6))));
  terrain::NetworkRequest request;
  request.given = 300;
  const terrain::Network na = terrain::traceNetwork(g, z1, a, request, "dem", one.context(1));
  const terrain::Network nb = terrain::traceNetwork(g, z1, b, request, "dem", later.context(6));
  EXPECT_EQ(terrain::networkText(na).tree, terrain::networkText(nb).tree);
  EXPECT_EQ(terrain::networkText(na).coord, terrain::networkText(nb).coord);
  // One thread for every call of the first context; a pass over the grid on
  // six threads at most (each pass starts its own).
  EXPECT_EQ(one.ids.size(), 1u);
  // A fresh set for a single pass: the one in later has gathered ids over many passes, whose
  // threads need not be the same, and could hold more than six.
  SeenThreads pass;
  terrain::flowDirections(g, z1, pass.context(6));
  EXPECT_GE(pass.ids.size(), 1u);
  EXPECT_LE(pass.ids.size(), 6u);
}

// Each routing stage reports its place divided by the number of stages: thirds without breaching,
// quarters with it, so the fill moves from 0 to 0.25. The network comes from a separate call and
// reports -1 instead of a share.
TEST(Context, TheStagesComeInOrderWithTheShareDone) {
  const GridGeometry g = ct::test::gridShape(60, 50, 10);
  const terrain::BreachLimits breach;
  const struct {
    // Null leaves the breaching stage out.
    const terrain::BreachLimits* breach;
    std::vector<std::pair<std::string, double>> stages;
  } cases[] = {
      {nullptr, {{"filling depressions", 0}, {"D8 flow directions", 1 / 3.0}, {"D8 area", 2 / 3.0},
                 {"channel network", -1}}},
      {&breach, {{"breaching depressions", 0}, {"filling depressions", 0.25},
                                  {"D8 flow directions", 0.5}, {"D8 area", 0.75}, {"channel network", -1}}},
  };
  for (const auto& c : cases) {
    std::vector<std::pair<std::string, double>> seen;
    Context ctx;
    // Appended without a lock, which relies on the stages being reported one at a time.
    ctx.progress = [&](const char* stage, double fraction) { seen.emplace_back(stage, fraction); };
    std::vector<float> z = roughDem(g, 5);
    const terrain::D8Routing d8 = terrain::routeD8(g, z, false, c.breach, ctx);
    terrain::NetworkRequest request;
    request.given = 20;
    terrain::traceNetwork(g, z, d8, request, "dem", ctx);
    // Compares order, number and fractions exactly, so a repeated or missing stage fails too.
    EXPECT_EQ(seen, c.stages);
  }
}

}  // namespace

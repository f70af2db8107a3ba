// The pair heapsort against the rule written out on two parallel arrays:
// identical element for element, which pins the order of equal areas.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "programs/tamrick/tamrick.h"
#include "tests/support/plain_heapsort.h"

namespace {

// Sorts the same data twice, as pairs with ct::pairsort and as two parallel arrays with
// plainPairsort, and demands equal results at every position. The other tests feed it random,
// large and ordered inputs, except for the last, which has a fixed answer. Heapsort is not stable,
// so a sorted result alone would not fix where the slopes of tied areas end up.
void expectSameAsPlain(std::vector<float> area, const std::string& label) {
  std::vector<float> slope(area.size());
  // Distinct slopes make every move of a tied area visible.
  for (size_t i = 0; i < slope.size(); ++i) slope[i] = static_cast<float>(i);
  std::vector<ct::SlopeAreaPair> pairs(area.size());
  // The pairs must be filled before plainPairsort runs, because it reorders both arrays in place.
  for (size_t i = 0; i < area.size(); ++i) pairs[i] = {area[i], slope[i]};
  ct::test::plainPairsort(area, slope);
  ct::pairsort(pairs.data(), pairs.size());
  for (size_t i = 0; i < pairs.size(); ++i) {
    ASSERT_EQ(pairs[i].area, area[i]) << label << " position " << i;
    ASSERT_EQ(pairs[i].slope, slope[i]) << label << " position " << i;
  }
  // Agreement alone would also hold if both sorts were wrong in the same way.
  ASSERT_TRUE(std::is_sorted(area.begin(), area.end())) << label;
}

TEST(TamrickPairsort, MatchesPlainRuleOnRandomTies) {
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    // The range includes 0 and 1, where there is nothing to move.
    const size_t K = std::uniform_int_distribution<size_t>(0, 600)(rng);
    // From 1 distinct value (all tied) to many.
    const int distinct = std::uniform_int_distribution<int>(1, seed % 3 == 0 ? 1000 : 8)(rng);
    std::uniform_int_distribution<int> pick(1, distinct);
    std::vector<float> area(K);
    for (float& a : area) a = static_cast<float>(pick(rng)) * 0.5f;
    expectSameAsPlain(area, "seed " + std::to_string(seed) + " K " + std::to_string(K));
  }
}

// 100000 pairs make a heap of 17 levels, since 2^16 < 100000 < 2^17. With 50 values, about 2000
// pairs share each area.
TEST(TamrickPairsort, MatchesPlainRuleOnADeepHeap) {
  const uint32_t seed = 20261221;
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> pick(1, 50);
  std::vector<float> area(100000);
  for (float& a : area) a = static_cast<float>(pick(rng));
  expectSameAsPlain(area, "seed " + std::to_string(seed));
}

TEST(TamrickPairsort, MatchesPlainRuleOnOrderedInputs) {
  for (size_t K : {0u, 1u, 2u, 3u, 4u, 5u, 16u, 17u, 255u}) {
    std::vector<float> up(K), down(K), same(K, 7.0f), steps(K);
    for (size_t i = 0; i < K; ++i) {
      up[i] = static_cast<float>(i);
      down[i] = static_cast<float>(K - i);
      // Integer division gives 0, 0, 0, 1, 1, 1 and so on; the last run is shorter when K is not a
      // multiple of three.
      steps[i] = static_cast<float>(i / 3);
    }
    expectSameAsPlain(up, "ascending " + std::to_string(K));
    expectSameAsPlain(down, "descending " + std::to_string(K));
    expectSameAsPlain(same, "all equal " + std::to_string(K));
    expectSameAsPlain(steps, "runs of three " + std::to_string(K));
  }
}

TEST(TamrickPairsort, FiveTiedPairsByHand) {
  // Worked by hand through the rule's steps.
  std::vector<ct::SlopeAreaPair> p{{2, 2}, {3, 5}, {1, 1}, {2, 3}, {2, 4}};
  ct::pairsort(p.data(), p.size());
  // Each slope was numbered by its expected final place. The areas become 1, 2, 2, 2, 3, and the
  // three tied pairs finish with slopes 2, 3, 4.
  const float slopes[] = {1, 2, 3, 4, 5};
  for (size_t i = 0; i < p.size(); ++i) EXPECT_EQ(p[i].slope, slopes[i]) << i;
}

}  // namespace

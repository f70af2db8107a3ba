// The loader's block reading against the plain rule, on seeded random link
// files: records over several lines, values and line rests across the 1 MiB
// block, long runs of separators, and a bad value whose line the refusal
// must name.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/fatal.h"
#include "network/network.h"
#include "tests/support/plain_loader.h"
#include "tests/support/support.h"

namespace {

using ct::test::TempDir;

std::string randomLinkText(std::mt19937& rng) {
  const char* separators[] = {" ", "\t", ",", "\r", "\f", "\v", "\n", "  ,\t", "\r\n", "\n\n"};
  std::string text;
  const int values = static_cast<int>(rng() % 400);
  for (int i = 0; i < values; ++i) {
    // Now and then a run long enough to carry the text across a block.
    if (rng() % 97 == 0) text.append(size_t{1} << (18 + rng() % 3), rng() % 2 ? ' ' : ',');
    text += separators[rng() % 10];
    std::string v = rng() % 9 == 0 ? "-" : rng() % 9 == 0 ? "+" : "";
    if (rng() % 13 == 0) v += std::string(rng() % 40, '0');
    v += std::to_string(rng() % 3 == 0 ? rng() % 2147483648u : rng() % 100);
    text += v;
  }
  if (rng() % 2) text += "\n";
  return text;
}

TEST(LoaderBlocks, RecordsAsThePlainRuleReadsThem) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    const std::string text = randomLinkText(rng);
    long complete = 0;
    const std::vector<ct::test::PlainValue> plain = ct::test::plainRecordValues(text, 7, complete);
    TempDir dir;
    ct::test::writeFile(dir / "t.dat", text);
    ct::test::writeFile(dir / "c.dat", "");
    const ct::ChannelNetwork net = ct::loadWholeNetwork(dir / "t.dat", dir / "c.dat");
    ASSERT_EQ(net.linkCount, complete) << "seed " << seed;
    for (long r = 0; r < complete; ++r) {
      const int32_t* row = &net.links[static_cast<size_t>(r)].firstValue;
      for (int k = 0; k < 7; ++k) {
        const std::string& t = plain[static_cast<size_t>(r * 7 + k)].text;
        ASSERT_EQ(row[k], static_cast<int32_t>(std::stoll(t))) << "seed " << seed << " record " << r << " " << t;
      }
    }
  }
}

TEST(LoaderBlocks, RefusalNamesThePlainRulesLine) {
  for (unsigned seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    std::string text = randomLinkText(rng);
    long complete = 0;
    std::vector<ct::test::PlainValue> plain = ct::test::plainRecordValues(text, 7, complete);
    if (plain.empty()) continue;
    // One value the records take spoiled: the loader stops at its line.
    const ct::test::PlainValue& bad = plain[rng() % plain.size()];
    text.insert(bad.offset, "x");
    TempDir dir;
    ct::test::writeFile(dir / "t.dat", text);
    ct::test::writeFile(dir / "c.dat", "");
    try {
      ct::loadWholeNetwork(dir / "t.dat", dir / "c.dat");
      ADD_FAILURE() << "seed " << seed << ": no refusal";
    } catch (const ct::Fatal& stop) {
      const std::string what = stop.what();
      EXPECT_NE(what.find("(line " + std::to_string(bad.line) + "): 'x"), std::string::npos)
          << "seed " << seed << ": " << what;
    }
  }
}

}  // namespace

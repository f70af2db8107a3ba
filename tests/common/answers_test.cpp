// Answers to prompts read from an input without end (standard input from
// /dev/zero): refused once a word is longer than any name, in bounded memory.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/fatal.h"
#include "common/parse.h"
#include "tests/support/child_run.h"

namespace {

constexpr ct::AnswerStyle kStyle{"No answer for the {}: end of input", true};

TEST(Answers, EndlessWordRefusedInBoundedMemory) {
  const ct::test::ChildEnd end = ct::test::runInChild(
      [] {
        std::ifstream zero("/dev/zero", std::ios::binary);
        ct::answerName(zero, kStyle, "link file name");
      },
      64 * 1024, 20);
  ASSERT_EQ(ct::test::kindName(end.kind), "refused") << end.message;
  EXPECT_EQ(end.message.rfind("The answer for the link file name runs to more than 1048575 characters: ", 0), 0u)
      << end.message;
}

TEST(Answers, WordsAsTheStreamSplitsThem) {
  std::istringstream in("  first\tsecond\n\v third");
  EXPECT_EQ(ct::answerWord(in, kStyle, "a"), "first");
  EXPECT_EQ(ct::answerWord(in, kStyle, "b"), "second");
  EXPECT_EQ(ct::answerWord(in, kStyle, "c"), "third");
  try {
    ct::answerWord(in, kStyle, "d");
    ADD_FAILURE() << "no stop";
  } catch (const ct::Fatal& stop) {
    EXPECT_STREQ(stop.what(), "No answer for the d: end of input");
  }
}

}  // namespace

/*
 * Checks how file names are built from a prefix and a suffix, and how text lines are read from a C
 * stream. The name tests compare both the text in the buffer and the returned position. The line
 * tests share a fixture that writes a temporary file, opens it and closes it after the test; their
 * calls run in order on one stream, so each result depends on where the call before stopped.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/fatal.h"
#include "grid/grid.h"
#include "tests/support/support.h"

namespace {

// The return value is where the suffix went in. The last dot counts even inside a folder part: in
// "../run/dem" it is character 1, so "sca" lands there. Without a dot the suffix goes at the end.
TEST(Nameadd, SuffixGoesInFrontOfTheLastDot) {
  struct Case {
    const char *prefix, *suffix, *expected;
    int stem;
  } cases[] = {
      {"dem", "slp", "demslp", 3},
      {"dem.asc", "slp", "demslp.asc", 3},
      {"../run/dem", "sca", ".sca./run/dem", 1},
      {"run1.", "p", "run1p.", 4},
      {".dem", "w", "w.dem", 0},
      {"dem.asc", "", "dem.asc", 3},
      {"a.b.c", "x", "a.bx.c", 3},
  };
  for (const Case& c : cases) {
    char buf[GRID_NAME_BUFFER];
    EXPECT_EQ(nameadd(buf, c.prefix, c.suffix), c.stem) << c.prefix;
    EXPECT_STREQ(buf, c.expected) << c.prefix;
  }
}

TEST(Nameadd, NamesBeyondTheBufferAreRefused) {
  // Two more characters fill the buffer up to its terminating null, a third has no room.
  const std::string longPrefix(GRID_NAME_BUFFER - 3, 'a');
  char buf[GRID_NAME_BUFFER];
  EXPECT_EQ(nameadd(buf, longPrefix.c_str(), "sl"), GRID_NAME_BUFFER - 3);  // 4095 characters fit
  EXPECT_THROW(nameadd(buf, longPrefix.c_str(), "slp"), ct::Fatal);
  EXPECT_THROW(ct::stemName(longPrefix, GRID_NAME_BUFFER - 3, "tree.dat"), ct::Fatal);
}

// A test calls open once, as file holds a single stream for TearDown to close.
class Lines : public ::testing::Test {
 protected:
  std::FILE* open(const std::string& content) {
    ct::test::writeFile(dir / "f.txt", content);
    file = std::fopen((dir / "f.txt").c_str(), "r");
    return file;
  }
  void TearDown() override {
    if (file) std::fclose(file);
  }
  ct::test::TempDir dir;
  std::FILE* file = nullptr;
  char buf[GRID_NAME_BUFFER];
};

// A line end gives 0 and the end of the file -1, even when text was read before it. One carriage
// return before the line feed is dropped, one inside the line stays.
TEST_F(Lines, ResultsAndTexts) {
  std::FILE* f = open("first\n\r\nwin\r\nlone\rcr\nlast");
  EXPECT_EQ(readline(f, buf), 0);
  EXPECT_STREQ(buf, "first");
  EXPECT_EQ(readline(f, buf), 0);
  EXPECT_STREQ(buf, "");
  EXPECT_EQ(readline(f, buf), 0);
  EXPECT_STREQ(buf, "win");
  EXPECT_EQ(readline(f, buf), 0);
  EXPECT_STREQ(buf, "lone\rcr");
  EXPECT_EQ(readline(f, buf), -1);
  EXPECT_STREQ(buf, "last");
  EXPECT_EQ(readline(f, buf), -1);
  EXPECT_STREQ(buf, "");
}

TEST_F(Lines, OverlongLineComesInPiecesAndNeverOverrunsTheBuffer) {
  std::string line(GRID_NAME_BUFFER + 10, 'x');
  // A full buffer returns its last character, so a 'y' there shows which one. Of 4106 characters
  // 4095 go first and 11 remain.
  line[GRID_NAME_BUFFER - 2] = 'y';  // the 4095th character, the last one the buffer takes
  std::FILE* f = open(line + "\nnext\n");
  EXPECT_EQ(readline(f, buf), 'y');
  EXPECT_EQ(std::string(buf).size(), static_cast<size_t>(GRID_NAME_BUFFER - 1));
  EXPECT_EQ(readline(f, buf), 0);
  EXPECT_EQ(std::string(buf), std::string(11, 'x'));
  EXPECT_EQ(readline(f, buf), 0);
  EXPECT_STREQ(buf, "next");
}

TEST_F(Lines, EolSkipsTheLineAndStepsBackAtEnd) {
  std::FILE* f = open("abc def\nxyz");
  eol(f);
  EXPECT_EQ(std::fgetc(f), 'x');
  eol(f);
  EXPECT_EQ(std::ftell(f), 10);  // one byte before the end of the 11-byte file
}

}  // namespace

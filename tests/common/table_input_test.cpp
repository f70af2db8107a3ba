// Tables' lines through a buffer of fixed size, against the text split at
// its line feeds, and the kinds of file a table may come from.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "common/table_input.h"
#include "tests/support/support.h"

namespace {

using ct::test::TempDir;

// The lines of text as split at '\n' (a last line without one included),
// and whether one of them is longer than maxLine; lines after it are not read.
std::vector<std::string> plainLines(const std::string& text, size_t maxLine, bool& cut) {
  std::vector<std::string> lines;
  cut = false;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    if (end - pos > maxLine) {
      lines.push_back(text.substr(pos, maxLine));
      cut = true;
      break;
    }
    lines.push_back(text.substr(pos, end - pos));
    pos = end + 1;
  }
  return lines;
}

TEST(BoundedLines, LinesAsTheTextSplitsThem) {
  for (unsigned seed = 1; seed <= 500; ++seed) {
    std::mt19937 rng(seed);
    const size_t maxLine = 1 + rng() % 12;
    std::string text;
    const int n = static_cast<int>(rng() % 30);
    for (int i = 0; i < n; ++i) {
      // Mostly lines up to the limit, some of exactly it, a few over it.
      const size_t length = rng() % 5 == 0 ? maxLine + rng() % 3 : rng() % (maxLine + 1);
      text += std::string(length, static_cast<char>('a' + rng() % 26));
      if (i + 1 < n || rng() % 2) text += rng() % 4 ? "\n" : "\r\n";
    }
    TempDir dir;
    ct::test::writeFile(dir / "t", text);
    std::string why;
    const ct::TableFile f = ct::openTable(dir / "t", why);
    ASSERT_TRUE(f) << why;
    ct::BoundedLines lines(f.get(), maxLine);
    bool cut = false;
    const std::vector<std::string> want = plainLines(text, maxLine, cut);
    std::vector<std::string> got;
    for (std::string_view line; lines.next(line);) got.emplace_back(line);
    EXPECT_EQ(got, want) << "seed " << seed;
    EXPECT_EQ(lines.cut(), cut) << "seed " << seed;
    EXPECT_EQ(lines.number(), static_cast<int64_t>(want.size())) << "seed " << seed;
  }
}

TEST(TableKind, RegularFilesAndPipesOnly) {
  TempDir dir;
  ct::test::writeFile(dir / "file", "1\n");
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_directory(dir / "folder");
  std::string why;
  EXPECT_TRUE(ct::openTable(dir / "file", why)) << why;
  EXPECT_FALSE(ct::openTable(dir / "folder", why));
  EXPECT_EQ(why, std::strerror(EISDIR));
  EXPECT_FALSE(ct::openTable("/dev/zero", why));
  EXPECT_EQ(why, "a character device, not a regular file or pipe");
  EXPECT_FALSE(ct::openTable(dir / "none", why));
  EXPECT_EQ(why, std::strerror(ENOENT));
  // A pipe is taken: its other end is opened first, so that the open does
  // not wait for a writer.
  const int writer = open((dir / "fifo").c_str(), O_RDWR);
  ASSERT_GE(writer, 0);
  EXPECT_TRUE(ct::openTable(dir / "fifo", why)) << why;
  close(writer);
  // A socket, by its descriptor (a named one cannot be opened as a file).
  const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  EXPECT_EQ(ct::notATable(sock), "a socket, not a regular file or pipe");
  close(sock);
}

}  // namespace

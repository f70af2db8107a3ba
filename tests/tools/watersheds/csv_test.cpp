// watersheds' CSV points: the columns found by name, and every bad file
// refused with one line naming the file and the line at fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/fatal.h"
#include "tests/support/support.h"
#include "tools/watersheds/watersheds.h"

namespace {

using ct::watersheds::Point;

// For texts that should be accepted: a ct::Fatal is not caught here, so an unexpected refusal
// fails the calling test.
std::vector<Point> read(const std::string& text) {
  ct::test::TempDir dir;
  ct::test::writeFile(dir / "p.csv", text);
  return ct::watersheds::readCsvPoints(dir / "p.csv");
}

// Returns the refusal with the temporary folder cut from the file name, so that the expected
// messages can be constants. A text that is read without complaint gives "accepted", which matches
// none of them.
std::string refusal(const std::string& text) {
  ct::test::TempDir dir;
  ct::test::writeFile(dir / "p.csv", text);
  try {
    ct::watersheds::readCsvPoints(dir / "p.csv");
  } catch (const ct::Fatal& f) {
    const std::string m = f.what();
    const std::string at = dir / "p.csv";
    std::string shown = m;
    // Replaces the first mention of the path only; a message that named the file twice would keep
    // its second full path.
    if (const size_t k = shown.find(at); k != std::string::npos) shown.replace(k, at.size(), "p.csv");
    return shown;
  }
  return "accepted";
}

TEST(WatershedsCsv, ColumnsByNameInAnyOrderAndCase) {
  // Without an id column the points are numbered from 1 in file order. The CRLF ending and the
  // blank last line add neither text nor a point.
  const std::vector<Point> a = read("name,Y,X\nA,4050000.5,740000.25\r\nB,1e3,-2\n\n");
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a[0].x, 740000.25);
  EXPECT_EQ(a[0].y, 4050000.5);
  EXPECT_EQ(a[0].id, 1);
  EXPECT_EQ(a[1].x, -2);
  EXPECT_EQ(a[1].y, 1000);
  EXPECT_EQ(a[1].id, 2);
  // A UTF-8 byte order mark, quoted names, blanks around a number and a leading plus are all
  // accepted. Given ids are kept as they are, 7 before 3, without sorting.
  const std::vector<Point> b = read("\xEF\xBB\xBF\"id\",\"x\",\"y\"\n7, 1.5 ,+2\n3,4,5\n");
  ASSERT_EQ(b.size(), 2u);
  EXPECT_EQ(b[0].id, 7);
  EXPECT_EQ(b[0].x, 1.5);
  EXPECT_EQ(b[0].y, 2);
  EXPECT_EQ(b[1].id, 3);
}

TEST(WatershedsCsv, BadFilesRefusedWithOneLine) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"lon,lat\n1,2\n", "watersheds: the points 'p.csv' have no x and y columns (line 1: 'lon,lat')"},
      {"x,z\n1,2\n", "watersheds: the points 'p.csv' have no x and y columns (line 1: 'x,z')"},
      {"", "watersheds: the points 'p.csv' have no x and y columns (line 0: '')"},
      {"x,y,x\n1,2,3\n", "watersheds: the points 'p.csv' have two columns named 'x'"},
      {"x,y\n1,nan\n", "watersheds: line 2 of 'p.csv': the y 'nan' is not a finite number"},
      {"x,y\ninf,2\n", "watersheds: line 2 of 'p.csv': the x 'inf' is not a finite number"},
      {"x,y\n1e999,2\n", "watersheds: line 2 of 'p.csv': the x '1e999' is not a finite number"},
      {"x,y\n1,\n", "watersheds: line 2 of 'p.csv': the y '' is not a finite number"},
      {"x,y\n1,2m\n", "watersheds: line 2 of 'p.csv': the y '2m' is not a finite number"},
      {"x,y\n1\n", "watersheds: line 2 of 'p.csv' has 1 fields, the header 2"},
      {"x,y,id\n1,2,1.5\n", "watersheds: line 2 of 'p.csv': the id '1.5' is not a whole number"},
      {"x,y,id\n1,2,0\n", "watersheds: line 2 of 'p.csv': the id 0 is not from 1 to 2147483647"},
      {"x,y,id\n1,2,2147483648\n", "watersheds: line 2 of 'p.csv': the id 2147483648 is not from 1 to 2147483647"},
      {"x,y,id\n1,2,5\n\n3,4,5\n", "watersheds: 'p.csv' gives the id 5 twice (lines 2 and 4)"},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.text), c.message) << c.text;
}

TEST(WatershedsCsv, AMissingFileIsNamed) {
  // Only the exception type is checked here, not the wording.
  EXPECT_THROW(ct::watersheds::readCsvPoints("no-such-points.csv"), ct::Fatal);
}

}  // namespace

// The lines of the stream analysis table, formatted in-process.
#include <gtest/gtest.h>

#include <string>

#include "programs/quonder/quonder.h"

namespace {

// Checks the text of the stream table character by character, without running the executable. One
// pair of tests takes the header for a given threshold, the other test takes one row for a
// StreamMeasures and an order. Columns have fixed widths, so most checks concern positions and
// lengths as well as digits.
TEST(QuonderTable, HeaderBlock) {
  EXPECT_EQ(ct::streamTableHeader(0),
            " Streams with amin =  0.00000E+00\n 7\n first link\n last link\n order\n length\n drop\n"
            " g. length\n AREA\n");
}

TEST(QuonderTable, HeaderColumnsForAMillion) {
  const std::string h = ct::streamTableHeader(1000000);
  const std::string first = h.substr(0, h.find('\n'));
  // One leading blank, 20 characters of text and a number field of 12 make 33.
  ASSERT_EQ(first.size(), 33u);
  EXPECT_EQ(first[0], ' ');
  EXPECT_EQ(first.substr(1, 20), "Streams with amin = ");  // columns 2 to 21
  EXPECT_EQ(first[21], ' ');
  EXPECT_EQ(first.substr(22, 11), "0.10000E+07");  // columns 23 to 33
}

TEST(QuonderTable, Rows) {
  struct Case {
    const char* name;
    ct::StreamMeasures m;
    int32_t order;
    const char* row;
  };
  auto measures = [](int32_t first, int32_t last, float length, float drop, float straight, float area) {
    ct::StreamMeasures m;
    m.firstLink = first;
    m.lastLink = last;
    m.length = length;
    m.drop = drop;
    m.straightLength = straight;
    m.area = area;
    return m;
  };
  // A row is one blank, three integers of six columns and four reals of 13: 1 + 18 + 52 = 71.
  // 999999 and -99999 just fill six columns; 1000000 and -100000 need seven, so asterisks fill
  // their fields and the later columns stay in place.
  const Case cases[] = {
      // 12345.6 is held as 12345.599609375, which rounds up in the fifth digit.
      {"plain", measures(12, 3, 1234.5f, -0.5f, 0, 12345.6f), 2,
       "     12     3     2  0.12345E+04 -0.50000E+00  0.00000E+00  0.12346E+05"},
      {"widest link numbers", measures(999999, -99999, 1e-3f, 3e38f, 1, 1), 1,
       " 999999-99999     1  0.10000E-02  0.30000E+39  0.10000E+01  0.10000E+01"},
      {"link numbers too wide", measures(1000000, -100000, 0, 0, 0, 0), 12,
       " ************    12  0.00000E+00  0.00000E+00  0.00000E+00  0.00000E+00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string row = ct::streamTableRow(c.m, c.order);
    EXPECT_EQ(row.size(), 71u);
    EXPECT_EQ(row, c.row);
  }
}

}  // namespace

// The E00 writer: number forms, fixed lines, cutting lines into arcs, the
// record layout, the limits of xout and the arc table, and the bounds of the
// line gathering. Expected texts are written out by hand.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>

#include "common/fatal.h"
#include "e00/e00.h"
#include "programs/dorvish/dorvish.h"
#include "programs/kelvane/kelvane.h"
#include "tests/e00/expected.h"
#include "tests/support/support.h"

namespace {

using namespace ct;
using ct::test::readFile;
using ct::test::TempDir;
using namespace ct::test::e00;

// The exponent form of a whole number below 10^7, by the plain rule: its
// digits filled with zeros to seven, the exponent their count.
std::string whole(long v) {
  // The digit count serves as the exponent because the point stands before the first digit: 12
  // gives " 0.1200000E+02" and -500 gives "-0.5000000E+03". Zero does not fit this rule, since its
  // one digit would yield E+01 where the writer puts E+00, so callers pass nonzero values only;
  // straightLine numbers its vertices from 1 for that reason too.
  const std::string digits = std::to_string(v < 0 ? -v : v);
  return std::string(v < 0 ? "-" : " ") + "0." + digits + std::string(7 - digits.size(), '0') + "E+0" +
         std::to_string(digits.size());
}

// Fills dorvish's eight items: the arc's number and line, a length and an order.
E00Writer::RecordSource dorvishRecords(float length, int32_t order) {
  // Length and order are captured by value, so the returned source stays valid after this call has
  // ended. The order of the calls below is the order of the fields in the record.
  return [=](int32_t arc, int32_t line, E00Record& r) {
    for (int i = 0; i < 4; ++i) r.integer(0);
    r.real(length);
    r.integer(arc);
    r.integer(line);
    r.integer(order);
  };
}

// A network whose link 0 is one straight line of m points: vertex i (from 1)
// at (i, -i).
std::unique_ptr<ChannelNetwork> straightLine(int m) {
  auto net = std::make_unique<ChannelNetwork>();
  net->linkFileName = "demtree.dat";
  // The second and third values are the first and last point, so m = 0 gives the range 0 to -1, an
  // empty line. The link names itself as its downstream link, which is not followed when a line
  // runs from link 0 to link 0.
  net->links[0] = LinkRecord{0, 0, m - 1, 0, 0, 0, 1};
  for (int i = 0; i < m; ++i) net->points[static_cast<size_t>(i)] = PointRecord{float(i + 1), float(-(i + 1)), 0, 0, 0};
  return net;
}

// The expected ARC-section lines of one arc holding vertices first..last of
// straightLine.
std::vector<std::string> arcLines(long arc, long id, long first, long last) {
  std::vector<std::string> out{arcHeader(arc, id, last - first + 1)};
  // Two vertices share a text line, and an odd last one stands alone: vertices 1 to 3 give one
  // line for 1 and 2 and a short one for 3.
  for (long v = first; v <= last; v += 2) {
    std::string l = whole(v) + whole(-v);
    if (v + 1 <= last) l += whole(v + 1) + whole(-(v + 1));
    out.push_back(l);
  }
  return out;
}

// The digits come from the float as stored, not from the decimal literal. 123456789.0f is held as
// 123456792 and rounds to 0.1234568E+09, while -99999.99f is held as -99999.9921875 and so keeps
// seven nines without carrying into E+06. Negative zero must lose its sign, and positive values
// hold a blank in the sign's place so that the width stays at 14.
TEST(E00Numbers, ExponentFieldOfTheStoredFloat) {
  const struct {
    float value;
    const char* text;
  } cases[] = {
      {523456.7f, " 0.5234567E+06"}, {-12.5f, "-0.1250000E+02"},   {0.024f, " 0.2400000E-01"},
      {0.0f, " 0.0000000E+00"},      {-0.0f, " 0.0000000E+00"},    {1.0f, " 0.1000000E+01"},
      {-0.5f, "-0.5000000E+00"},     {1e-5f, " 0.1000000E-04"},    {123456789.0f, " 0.1234568E+09"},
      {0.1f, " 0.1000000E+00"},      {-99999.99f, "-0.9999999E+05"},
  };
  for (const auto& c : cases) {
    std::string s;
    putE00Real(s, c.value);
    EXPECT_EQ(s, c.text) << c.value;
    EXPECT_EQ(s.size(), 14u);
  }
}

// Values are right-aligned with blanks, and a minus sign counts towards the width. Both widths the
// format needs are covered: the records of the attribute table use 11 for each integer.
TEST(E00Numbers, IntegerFields) {
  const struct {
    long value;
    int width;
    const char* text;
  } cases[] = {{-1, 10, "        -1"}, {0, 10, "         0"}, {50000, 10, "     50000"}, {7, 11, "          7"},
               {-25, 11, "        -25"}};
  for (const auto& c : cases) {
    std::string s;
    putE00Int(s, c.value, c.width);
    EXPECT_EQ(s, c.text);
  }
}

TEST(E00Tables, ItemDefinitionLinesAsListed) {
  const std::pair<const E00Table*, const std::vector<std::string>*> tables[] = {{&kelvaneTable(), &kKelvaneItems},
                                                                                {&dorvishTable(), &kDorvishItems}};
  for (const auto& [table, expected] : tables) {
    // This has to stop the test on a mismatch, because the loop below indexes both lists by the
    // expected size.
    ASSERT_EQ(table->items.size(), expected->size());
    for (size_t n = 0; n < expected->size(); ++n) {
      // Items are numbered from 1 in the text but indexed from 0 here.
      EXPECT_EQ(itemDefinitionLine(table->items[n], int(n) + 1), (*expected)[n]);
      EXPECT_EQ((*expected)[n].size(), 70u);
    }
  }
}

// The count fills the last ten columns, right-aligned, so one digit and the largest count of 50000
// give header lines of the same length.
TEST(E00Tables, HeaderLineCarriesTheRecordCount) {
  EXPECT_EQ(tableHeaderLine(kelvaneTable(), 3), "generic.AAT                     XX  15  15  32         3");
  EXPECT_EQ(tableHeaderLine(dorvishTable(), 50000), "SM1.AAT                         XX   8   8  32     50000");
}

TEST(E00Writer, CoverageWithoutArcs) {
  const struct {
    const char* program;
    const E00Table* table;
    const std::vector<std::string>* items;
    const char* header;
  } cases[] = {{"kelvane", &kelvaneTable(), &kKelvaneItems, "generic.AAT                     XX  15  15  32         0"},
               {"dorvish", &dorvishTable(), &kDorvishItems, "SM1.AAT                         XX   8   8  32         0"}};
  for (const auto& c : cases) {
    TempDir dir;
    E00Writer w;
    w.open(dir / "x.e00");
    w.begin(c.program);
    w.endArcs();
    // With a count of zero the source must not be asked for anything, so a single call is already
    // a failure.
    w.attributeTable(*c.table, [](int32_t, int32_t, E00Record&) { ADD_FAILURE() << "no record expected"; });
    // The file has to be closed before it is read, since the new content takes its final name only
    // then.
    w.close();
    // An empty coverage still has all its sections: the ARC section is ended at once, and the item
    // definitions are followed directly by the end marks.
    std::vector<std::string> expected{std::string("EXP  0  *.e00 file created by ") + c.program, "ARC  2", kEnd};
    expected.insert(expected.end(), kTolerance.begin(), kTolerance.end());
    expected.insert(expected.end(), {kEnd, "IFO  2", c.header});
    expected.insert(expected.end(), c.items->begin(), c.items->end());
    expected.insert(expected.end(), {"EOI", "EOS"});
    EXPECT_EQ(readFile(dir / "x.e00"), joinLines(expected)) << c.program;
  }
}

// An arc holds at most 500 vertices, and the next one starts again at the last vertex of the one
// before, so each further full arc brings 499 new ones. A line of 999 vertices therefore fills two
// arcs exactly (500 + 499), and the thousandth opens a third arc from 999 to 1000. The rule for
// single vertices matters only when the whole line has one vertex; a cut never leaves one alone,
// as 501 shows with its arc from 500 to 501.
TEST(E00Writer, LinesCutIntoArcsSharingOneVertex) {
  const struct {
    int vertices;
    SingleVertexLine rule;
    std::vector<std::pair<long, long>> arcs;  // first and last vertex of each arc
  } cases[] = {
      {0, SingleVertexLine::Arc, {}},
      {1, SingleVertexLine::Arc, {{1, 1}}},
      {1, SingleVertexLine::NoArc, {}},
      {2, SingleVertexLine::NoArc, {{1, 2}}},
      {3, SingleVertexLine::Arc, {{1, 3}}},
      {500, SingleVertexLine::Arc, {{1, 500}}},
      {501, SingleVertexLine::Arc, {{1, 500}, {500, 501}}},
      {501, SingleVertexLine::NoArc, {{1, 500}, {500, 501}}},
      {600, SingleVertexLine::Arc, {{1, 500}, {500, 600}}},
      {999, SingleVertexLine::NoArc, {{1, 500}, {500, 999}}},
      {1000, SingleVertexLine::Arc, {{1, 500}, {500, 999}, {999, 1000}}},
      {1000, SingleVertexLine::NoArc, {{1, 500}, {500, 999}, {999, 1000}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.vertices) + (c.rule == SingleVertexLine::Arc ? " arc rule" : " no-arc rule"));
    auto net = straightLine(c.vertices);
    TempDir dir;
    E00Writer w;
    w.open(dir / "x.e00");
    w.begin("kelvane");
    // The call returns the arcs added by this line alone. It equals the running total below only
    // because the writer is new in each case.
    EXPECT_EQ(w.addLine(*net, 9, 0, 0, 0, c.rule), int32_t(c.arcs.size()));
    EXPECT_EQ(w.arcCount(), int32_t(c.arcs.size()));
    w.endArcs();
    // Only the text up to the end of the ARC section is compared below, so the table's content is
    // of no account here.
    w.attributeTable(dorvishTable(), dorvishRecords(0, 1));
    w.close();

    std::vector<std::string> expected{"EXP  0  *.e00 file created by kelvane", "ARC  2"};
    long arc = 0;
    for (const auto& [first, last] : c.arcs) {
      // Arc numbers run on from 1, while all arcs cut from one line keep that line's number, 9.
      auto l = arcLines(++arc, 9, first, last);
      expected.insert(expected.end(), l.begin(), l.end());
    }
    expected.push_back(kEnd);
    const std::string text = readFile(dir / "x.e00");
    ASSERT_GE(text.size(), joinLines(expected).size());
    EXPECT_EQ(text.substr(0, joinLines(expected).size()), joinLines(expected));
    // Vertex lines are 56 characters, or 28 for an arc's odd last vertex.
    for (const auto& l : expected) {
      // The x values of straightLine are positive, so a vertex line begins with the blank of the
      // sign and the 0 before the point. This tells it from the other expected lines.
      if (l[0] == ' ' && l[1] == '0') {
        EXPECT_TRUE(l.size() == 56 || l.size() == 28) << l;
      }
    }
  }
}

TEST(E00Writer, LineRunsDownToTheLowerLinkWithoutRepeatingJunctions) {
  // Link 2 (points 0-2) flows into link 1 (points 3-4), which flows into
  // link 0 (points 5-7); points 3 and 5 repeat the junctions 2 and 4.
  auto net = std::make_unique<ChannelNetwork>();
  // The fourth value is the link this one flows into, and -1 marks the end of the network. The
  // walk from an upper to a lower link follows that value.
  net->links[0] = {0, 5, 7, -1, 1, 9, 2};
  net->links[1] = {0, 3, 4, 0, 2, 8, 2};
  net->links[2] = {0, 0, 2, 1, 0, 0, 1};
  const float xy[8][2] = {{1, 10}, {2, 20}, {3, 30}, {3, 30}, {4, 40}, {4, 40}, {5, 50}, {6, 60}};
  for (int i = 0; i < 8; ++i) net->points[size_t(i)] = {xy[i][0], xy[i][1], 0, 0, 0};
  E00Writer w;
  const struct {
    int32_t upper, first, lower;
    std::vector<float> values;
  } cases[] = {
      {2, 0, 0, {1, 10, 2, 20, 3, 30, 4, 40, 5, 50, 6, 60}},
      {2, 1, 1, {2, 20, 3, 30, 4, 40}},
      {1, 3, 1, {3, 30, 4, 40}},
      {0, 7, 0, {6, 60}},
      // A first point past the upper link's end point adds nothing of it.
      {2, 3, 1, {4, 40}},
      {0, 8, 0, {}},
  };
  for (const auto& c : cases) {
    // The result counts vertices, while xout holds x and y in turn, hence the half. One writer
    // serves all cases and xout is compared whole, so values left over from a longer line before
    // would show. In the first case points 0 to 2, 4, 6 and 7 are taken: each link after the upper
    // one starts at its second point.
    EXPECT_EQ(w.gatherLine(*net, c.upper, c.first, c.lower), int32_t(c.values.size() / 2));
    EXPECT_EQ(std::vector<float>(w.xout().begin(), w.xout().end()), c.values) << c.upper << " " << c.first;
  }
}

// The record is cut by columns with no regard for fields. Kelvane's ten integers and five reals
// make 10 * 11 + 5 * 14 = 180 characters, thus lines of 80, 80 and 20. The second line has 72
// characters before the real 123456, so eight of its characters stay there and six go to the next
// line.
TEST(E00Writer, RecordsCutIntoLinesOf80) {
  TempDir dir;
  auto net = straightLine(2);
  E00Writer w;
  w.open(dir / "k.e00");
  w.begin("kelvane");
  w.addLine(*net, 3, 0, 0, 0, SingleVertexLine::Arc);
  w.endArcs();
  w.attributeTable(kelvaneTable(), [](int32_t arc, int32_t line, E00Record& r) {
    for (int i = 0; i < 4; ++i) r.integer(0);
    r.real(1.5f);
    // The offset makes the arc's field 7, distinct from the line number 3 beside it, so that
    // swapped fields would be noticed.
    r.integer(arc + 6);
    r.integer(line);
    r.integer(12);
    r.integer(4);
    r.real(-2.25f);
    r.real(1.25f);
    r.integer(2);
    r.integer(3);
    r.real(123456.0f);
    r.real(0.5f);
  });
  w.close();
  const std::string zeros4 = i11(0) + i11(0) + i11(0) + i11(0);
  // Kelvane's last line is filled with blanks to 80 columns, here 20 characters and 60 blanks.
  // Dorvish's last line below ends after its field of 11.
  const std::string record = zeros4 + " 0.1500000E+01" + i11(7) + i11(3) + "\n" + i11(12) + i11(4) +
                             "-0.2250000E+01" + " 0.1250000E+01" + i11(2) + i11(3) + " 0.12345" + "\n" +
                             "60E+06 0.5000000E+00" + std::string(60, ' ') + "\n";
  // The search text spans from the last item definition to the end marks, so it also proves that
  // the single record follows directly and that nothing comes after it.
  EXPECT_NE(readFile(dir / "k.e00").find(kKelvaneItems.back() + "\n" + record + "EOI\nEOS\n"), std::string::npos);

  TempDir dir2;
  E00Writer d;
  d.open(dir2 / "d.e00");
  d.begin("dorvish");
  d.addLine(*net, 4, 0, 0, 0, SingleVertexLine::NoArc);
  d.endArcs();
  d.attributeTable(dorvishTable(), dorvishRecords(20.0f, -3));
  d.close();
  const std::string drecord = zeros4 + " 0.2000000E+02" + i11(1) + i11(4) + "\n" + "         -3\n";
  EXPECT_NE(readFile(dir2 / "d.e00").find(kDorvishItems.back() + "\n" + drecord + "EOI\nEOS\n"),
            std::string::npos);
}

TEST(E00Writer, RecordSourceGetsEveryArcWithItsLine) {
  TempDir dir;
  auto net = straightLine(501);
  E00Writer w;
  w.open(dir / "x.e00");
  w.begin("kelvane");
  w.addLine(*net, 1, 0, 0, 0, SingleVertexLine::Arc);  // two arcs
  w.addLine(*net, 2, 0, 500, 0, SingleVertexLine::Arc);  // vertex 501 alone
  w.addLine(*net, 3, 0, 500, 0, SingleVertexLine::NoArc);  // none
  w.addLine(*net, 4, 0, 499, 0, SingleVertexLine::NoArc);  // vertices 500, 501
  w.endArcs();
  std::vector<std::pair<int32_t, int32_t>> seen;
  const auto fill = dorvishRecords(0, 1);
  w.attributeTable(dorvishTable(), [&](int32_t arc, int32_t line, E00Record& r) {
    seen.emplace_back(arc, line);
    fill(arc, line, r);
  });
  w.close();
  EXPECT_EQ(seen, (std::vector<std::pair<int32_t, int32_t>>{{1, 1}, {2, 1}, {3, 2}, {4, 4}}));
}

TEST(E00Writer, StopsBeforeThe50001stArc) {
  for (auto rule : {SingleVertexLine::Arc, SingleVertexLine::NoArc}) {
    TempDir dir;
    auto net = straightLine(2);
    ct::test::writeFile(dir / "x.e00", "an earlier export\n");
    {
      // The writer lives in its own block so that it is destroyed, unclosed, before the folder is
      // looked at.
      E00Writer w;
      w.open(dir / "x.e00");
      w.begin("dorvish");
      // A line of two vertices gives exactly one arc under either rule, so the table is filled to
      // its last place and not beyond.
      for (int32_t line = 1; line <= MAX_ARCS; ++line) w.addLine(*net, line, 0, 0, 0, rule);
      EXPECT_EQ(w.arcCount(), MAX_ARCS);
      expectStop([&] { w.addLine(*net, MAX_ARCS + 1, 0, 0, 0, rule); }, "Too many arcs on output");
      // The refused arc must not have been counted.
      EXPECT_EQ(w.arcCount(), MAX_ARCS);
    }
    // The stopped export never takes the earlier one's place.
    EXPECT_EQ(readFile(dir / "x.e00"), "an earlier export\n");
    EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
  }
}

TEST(E00Writer, StopsWhenALineWouldOverfillXout) {
  // Link 1 holds 250000 points and flows into link 0, which adds one more.
  auto net = std::make_unique<ChannelNetwork>();
  // Link 0 below begins with point 249999, the last of link 1, so running through both adds just
  // point 250000.
  net->links[1] = {0, 0, 249999, 0, 0, 0, 1};
  net->links[0] = {0, 249999, 250000, -1, 1, 2, 1};
  TempDir dir;
  {
    E00Writer w;
    w.open(dir / "x.e00");
    w.begin("kelvane");
    // Exactly 250000 vertices still fit. The next call shows that a full xout is no hindrance to a
    // fresh line, and writeArcs then writes the line gathered last, the one of two vertices.
    EXPECT_EQ(w.gatherLine(*net, 1, 0, 1), 250000);
    EXPECT_EQ(w.gatherLine(*net, 0, 249999, 0), 2);
    EXPECT_EQ(w.writeArcs(1, SingleVertexLine::Arc), 1);
    // Here the count would reach 250001. The stop comes while gathering, before an arc of this
    // line is written, so the count stays at 1.
    expectStop([&] { w.addLine(*net, 2, 1, 0, 0, SingleVertexLine::Arc); }, "Error - xout dimensions too small");
    EXPECT_EQ(w.arcCount(), 1);
  }
  EXPECT_FALSE(ct::test::fileExists(dir / "x.e00"));
  EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
}

TEST(E00Writer, RefusesNumbersOutsideTheTables) {
  auto net = std::make_unique<ChannelNetwork>();
  // Each message names the link file, which is taken from the network itself.
  net->linkFileName = "demtree.dat";
  net->links[1] = {0, 0, 1, 70000, 0, 0, 1};       // flows outside the table
  net->links[2] = {0, -3, 1, 0, 0, 0, 1};          // points before the table
  net->links[3] = {0, 499999, 500001, 0, 0, 0, 1};  // points past the table
  net->links[4] = {0, 0, 0, 5, 0, 0, 1};           // 4 -> 5 -> 4 never reaches 0
  net->links[5] = {0, 0, 0, 4, 0, 0, 1};
  const struct {
    int32_t upper, first, lower;
    const char* message;
  } cases[] = {
      {1, 0, 0, "Link file 'demtree.dat': link 1 flows into link 70000, outside the link table (0 to 50000)"},
      {2, -3, 2, "Link file 'demtree.dat': link 2 has points -3 to 1, outside the point table (0 to 500000)"},
      {3, 499999, 3, "Link file 'demtree.dat': link 3 has points 499999 to 500001, outside the point table (0 to 500000)"},
      {4, 0, 0, "Link file 'demtree.dat': the downstream links from link 4 do not lead to link 0"},
      {50001, 0, 0, "Link file 'demtree.dat': link 50001 lies outside the link table (0 to 50000)"},
      {1, 0, -1, "Link file 'demtree.dat': link -1 lies outside the link table (0 to 50000)"},
  };
  // Gathering needs no open file. The same writer is used after each stop, so a failed line must
  // not disturb the check of the next.
  E00Writer w;
  for (const auto& c : cases) expectStop([&] { w.gatherLine(*net, c.upper, c.first, c.lower); }, c.message);
}

TEST(E00Writer, OpenReplacesAFileOnlyWhenClosedAndNamesOneItCannotCreate) {
  TempDir dir;
  ct::test::writeFile(dir / "x.e00", "old content that is longer than the new one\n");
  {
    E00Writer w;
    // Leaving the block without close gives up the export: the earlier file stays and no temporary
    // remains.
    w.open(dir / "x.e00");
  }
  EXPECT_EQ(readFile(dir / "x.e00"), "old content that is longer than the new one\n");
  EXPECT_TRUE(ct::test::temporariesIn(dir.path()).empty());
  E00Writer w;
  try {
    w.open(dir / "no/such/x.e00");
    ADD_FAILURE() << "no stop";
  } catch (const Fatal& stop) {
    // Only the start of the message is compared, so whatever follows the file name is left free.
    EXPECT_EQ(std::string(stop.what()).rfind("Cannot create export file '" + (dir / "no/such/x.e00") + "'", 0), 0u)
        << stop.what();
  }
}

}  // namespace

// Expected texts of the E00 coverages, written out by hand from the file
// layout, and a small network shared by the writer and program tests.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/fatal.h"
#include "tests/support/support.h"

namespace ct::test::e00 {

inline std::string pad(const std::string& s, size_t w) { return std::string(w > s.size() ? w - s.size() : 0, ' ') + s; }
inline std::string i10(long v) { return pad(std::to_string(v), 10); }
inline std::string i11(long v) { return pad(std::to_string(v), 11); }

inline std::string arcHeader(long arc, long id, long n) {
  return i10(arc) + i10(id) + i10(0) + i10(0) + i10(0) + i10(0) + i10(n);
}

inline const std::string kEnd = "        -1         0         0         0         0         0         0";

inline const std::vector<std::string> kTolerance = {
    "TOL  2",
    "         1         2 2.4000000E-02",
    "         2         2 0.0000000E+00",
    "         3         2 0.0000000E+00",
    "         4         2 0.0000000E+00",
    "         5         2 0.0000000E+00",
    "         6         2 2.4000000E+00",
    "         7         2 2.4000000E-01",
    "         8         2 2.4000000E-01",
    "         9         2 2.4000000E-01",
    "        10         2 2.4000000E-01",
};

inline const std::vector<std::string> kKelvaneItems = {
    "FNODE#            4-1   14-1   5-1 50-1  -1  -1-1                   1-",
    "TNODE#            4-1   54-1   5-1 50-1  -1  -1-1                   2-",
    "LPOLY#            4-1   94-1   5-1 50-1  -1  -1-1                   3-",
    "RPOLY#            4-1  134-1   5-1 50-1  -1  -1-1                   4-",
    "link.Length(m)    4-1  174-1  12 2 60-1  -1  -1-1                   5-",
    "generic#          4-1  214-1   5-1 50-1  -1  -1-1                   6-",
    "generic-ID        4-1  254-1   5-1 50-1  -1  -1-1                   7-",
    "LINKS             4-1  294-1   5-1 50-1  -1  -1-1                   8-",
    "LINKE             4-1  334-1   5-1 50-1  -1  -1-1                   9-",
    "Drop(m)           4-1  374-1  12 2 60-1  -1  -1-1                  10-",
    "Geom.Length(m)    4-1  414-1  12 2 60-1  -1  -1-1                  11-",
    "ORDER             4-1  454-1   5-1 50-1  -1  -1-1                  12-",
    "Magnitude         4-1  494-1   5-1 50-1  -1  -1-1                  13-",
    "Area(m**2)        4-1  534-1  12 0 60-1  -1  -1-1                  14-",
    "Slope             4-1  574-1  12 5 60-1  -1  -1-1                  15-",
};

inline const std::vector<std::string> kDorvishItems = {
    "FNODE#            4-1   14-1   5-1 50-1  -1  -1-1                   1-",
    "TNODE#            4-1   54-1   5-1 50-1  -1  -1-1                   2-",
    "LPOLY#            4-1   94-1   5-1 50-1  -1  -1-1                   3-",
    "RPOLY#            4-1  134-1   5-1 50-1  -1  -1-1                   4-",
    "SLENGTH           4-1  174-1  12 3 60-1  -1  -1-1                   5-",
    "SM1#              4-1  214-1   5-1 50-1  -1  -1-1                   6-",
    "SM1-ID            4-1  254-1   5-1 50-1  -1  -1-1                   7-",
    "ORDER             4-1  294-1   5-1 50-1  -1  -1-1                   8-",
};

inline std::string joinLines(const std::vector<std::string>& lines) {
  std::string s;
  for (const auto& l : lines) s += l + "\n";
  return s;
}

// The exponent fields of the small whole numbers the fixtures use.
inline const std::string E0 = " 0.0000000E+00", E5 = " 0.5000000E+01", E10 = " 0.1000000E+02",
                         E15 = " 0.1500000E+02", E20 = " 0.2000000E+02", E25 = " 0.2500000E+02",
                         E30 = " 0.3000000E+02", Em10 = "-0.1000000E+02";

inline std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// f must stop with exactly this message.
inline void expectStop(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no stop; expected: " << message;
  } catch (const ct::Fatal& stop) {
    EXPECT_EQ(stop.what(), message);
  }
}

// demtree.dat and demcoord.dat in dir.
inline void writeNetwork(const TempDir& dir, const std::string& tree, const std::string& coord) {
  writeFile(dir / "demtree.dat", tree);
  writeFile(dir / "demcoord.dat", coord);
}

// A whole coverage file: the header, the given ARC-section lines (arc headers
// and vertex lines), the end line, the tolerance block, the end line, the
// table and the closing lines.
inline std::string coverageText(const std::string& program, const std::vector<std::string>& arcs,
                                const std::string& tableHeader, const std::vector<std::string>& items,
                                const std::vector<std::string>& records) {
  std::vector<std::string> l{"EXP  0  *.e00 file created by " + program, "ARC  2"};
  l.insert(l.end(), arcs.begin(), arcs.end());
  l.push_back(kEnd);
  l.insert(l.end(), kTolerance.begin(), kTolerance.end());
  l.insert(l.end(), {kEnd, "IFO  2", tableHeader});
  l.insert(l.end(), items.begin(), items.end());
  l.insert(l.end(), records.begin(), records.end());
  l.insert(l.end(), {"EOI", "EOS"});
  return joinLines(l);
}

// Five links: link 0 (outlet, points 0-1) takes link 1 (a source, points
// 2-3) and link 2 (points 4-6); link 2 takes link 3 (a source of the single
// point 7) and link 4 (a source, points 8-10). Junctions: (0,10) below links
// 1 and 2, (0,20) below links 3 and 4. Branch areas: link 1: 1, link 2: 6,
// link 3: 2, link 4: 2.
inline const char* const kFiveLinkTree =
    "0 0 1 -1 1 2 2\n"
    "1 2 3 0 0 0 1\n"
    "2 4 6 0 3 4 2\n"
    "3 7 7 2 0 0 1\n"
    "4 8 10 2 0 0 1\n";
//                x   y  distance elevation area
inline const char* const kFiveLinkCoord =
    "  0  10  10  105  10\n"
    "  0   0   0  100  10\n"
    "-10  20  24  115   1\n"
    "  0  10  10  105   3\n"
    "  0  20  20  110   6\n"
    "  0  15  15  107   6\n"
    "  0  10  10  105   6\n"
    "  0  20  20  110   2\n"
    " 10  30  34  120   1\n"
    "  5  25  27  112   2\n"
    "  0  20  20  110   4\n";

}  // namespace ct::test::e00

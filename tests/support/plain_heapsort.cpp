/*
 * Sorts in place with one sift-down that serves two phases. While l falls from K / 2 to 1 it
 * builds a heap with the largest area on top; then each turn moves the top pair to position ir and
 * sifts the displaced pair down from the root.
 */
#include "tests/support/plain_heapsort.h"

#include <cstddef>

namespace ct::test {

void plainPairsort(std::vector<float>& area, std::vector<float>& slope) {
  const long K = static_cast<long>(area.size());
  if (K < 2) return;
  // Position p of the rule is element p - 1.
  auto A = [&](long p) -> float& { return area[static_cast<std::size_t>(p - 1)]; };
  auto S = [&](long p) -> float& { return slope[static_cast<std::size_t>(p - 1)]; };
  long l = K / 2 + 1;
  long ir = K;
  float ra, rs;
  for (;;) {
    if (l > 1) {
      l = l - 1;
      ra = A(l);
      rs = S(l);
    } else {
      ra = A(ir);
      rs = S(ir);
      A(ir) = A(1);
      S(ir) = S(1);
      ir = ir - 1;
      if (ir == 1) {
        A(1) = ra;
        S(1) = rs;
        return;
      }
    }
    long i = l;
    long j = 2 * l;
    while (j <= ir) {
      if (j < ir && A(j) < A(j + 1)) j = j + 1;
      if (ra < A(j)) {
        A(i) = A(j);
        S(i) = S(j);
        i = j;
        j = 2 * j;
      } else {
        // Puts j past ir, which ends the descent.
        j = ir + 1;
      }
    }
    A(i) = ra;
    S(i) = rs;
  }
}

}  // namespace ct::test

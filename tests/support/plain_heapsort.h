// The pair heapsort written out literally: two parallel arrays, positions
// counted from 1, every step as the rule states it.
#pragma once

#include <vector>

namespace ct::test {

// Sorts area ascending and moves each slope with its area.
void plainPairsort(std::vector<float>& area, std::vector<float>& slope);

}  // namespace ct::test

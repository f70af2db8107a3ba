// wenlode's line count as its rule states it: readline called until it
// reports the end of the file, counting the calls that return 0.
#pragma once

#include <cstdint>
#include <cstdio>

namespace ct::test {

int64_t plainCountLines(std::FILE* file);

}  // namespace ct::test

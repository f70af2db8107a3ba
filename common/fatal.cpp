#include "common/fatal.h"

#include <iostream>
#include <new>

namespace ct {

int runMain(int (*body)(int, char**), int argc, char** argv) {
  try {
    return body(argc, argv);
  } catch (const Fatal& stop) {
    std::cout << stop.what() << std::endl;
    return stop.status();
  } catch (const std::bad_alloc&) {
    std::cout << "Error: out of memory" << std::endl;
    return 3;
  }
}

}  // namespace ct

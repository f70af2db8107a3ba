#include "common/fatal.h"

#include <exception>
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
  } catch (const std::exception& e) {
    // Anything else the standard library throws still ends in one line.
    std::cout << "Error: " << e.what() << std::endl;
    return 1;
  }
}

}  // namespace ct

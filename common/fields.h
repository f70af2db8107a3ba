// Fixed-width number fields of the text tables and the E00 export: Iw, Fw.d,
// Ew.d and 1X, each right-aligned in its width, w asterisks when it does not fit.
// Decimal rounding is of the exact binary value, ties to even (as printf does).
#pragma once

#include <cstdint>
#include <string>

namespace ct {

// Each appends exactly w characters to out.
void putI(std::string& out, int64_t value, int w);
void putF(std::string& out, double value, int w, int d);
void putE(std::string& out, double value, int w, int d);
inline void putX(std::string& out, int n = 1) { out.append(static_cast<size_t>(n), ' '); }

// Shortest text that reads back as the same float.
void putShortest(std::string& out, float value);

}  // namespace ct

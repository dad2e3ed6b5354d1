// driver/float_format.h -- floats printed with a fixed number of decimals, byte for byte as
// printf's "%.Nf" prints them, without printf.
#pragma once

#include <string>

namespace tavrigen {

// Appends value as std::snprintf(..., "%.<decimals>f", (double)value) writes it, for decimals 0
// to 3 and every float: the exact binary value rounded half to even (printf in the default
// rounding mode), "-" for a negative sign bit (so -0.0 and -0.001 give "-0.00"), "inf", "-inf",
// "nan" and "-nan". Returns the number of characters appended (at most 45).
int append_fixed(std::string* out, float value, int decimals);

// The same into buf, which must hold 48 characters; nothing is terminated.
int format_fixed(char* buf, float value, int decimals);

}  // namespace tavrigen

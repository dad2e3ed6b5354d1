// driver/print_spectrum.h -- prints a spectrum on one line.
#pragma once

// Prints (values[i] * a) / b, each step rounded to float, as "%4.10f\t" for
// i < count, then a line end. A spectrum given the tree (per unit of
// theta/rho) is printed with a = theta and b = rho; others with a = b = 1.
namespace tavrigen {

void print_spectrum(const float* values, int count, float a, float b);

}  // namespace tavrigen

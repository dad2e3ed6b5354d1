// driver/print_spectrum.cpp -- prints a spectrum on one line.
#include "driver/print_spectrum.h"

#include <cstdio>

namespace tavrigen {

void print_spectrum(const float* values, int count, float a, float b) {
    for (int i = 0; i < count; ++i) {
        const float scaled = (values[i] * a) / b;
        std::printf("%4.10f\t", static_cast<double>(scaled));
    }
    std::printf("\n");
}

}  // namespace tavrigen

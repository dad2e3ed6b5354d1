// driver/printgfs.cpp -- prints a spectrum on one line.
#include "driver/printgfs.h"

#include <cstdio>

void printgfs(const float* values, int count, float a, float b) {
    for (int i = 0; i < count; ++i) {
        const float scaled = (values[i] * a) / b;
        std::printf("%4.10f\t", static_cast<double>(scaled));
    }
    std::printf("\n");
}

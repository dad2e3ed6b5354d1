// tests/reference/convolution_reference.cpp -- the plain convolution loop, the
// reference for the vector kernel.
#include "reference/convolution_reference.h"

namespace reference {

int convolve_distributions(const float* side1, int n1, const float* side2, int n2, int count, float* out) {
    int top = n1 + n2 - 2;
    if (top > count) top = count;
    for (int m = 0; m <= top; ++m) {
        int lo = m - (n2 - 1);
        if (lo < 0) lo = 0;
        const int hi = m < n1 - 1 ? m : n1 - 1;
        float s = 0.0f;
        for (int i = lo; i <= hi; ++i) s = side2[m - i] * side1[i] + s;
        out[m] = s;
    }
    return top;
}

}  // namespace reference

// tests/reference/expected_spectrum_reference.cpp -- the coalescent spectrum,
// logarithms taken term by term.
#include "reference/expected_spectrum_reference.h"

#include <cmath>

namespace reference {

// Entry k - 1 is theta / k times n...(n-k+1) over (rho+n-1)...(rho+n-k); n = 2 with theta = rho =
// 1 gives 1 and 0.5 before core.
void expected_spectrum(float* out, int count, float theta, float rho, float core) {
    const int n = count;
    for (int k = 1; k <= n; ++k) {
        float a = logf(theta / static_cast<float>(k));
        for (int j = n; j >= n - k + 1; --j)
            a = static_cast<float>(static_cast<double>(a) + std::log(static_cast<double>(j)));
        // At k = n the divisors run down to rho itself, so rho must be above zero.
        float d = static_cast<float>(static_cast<double>(rho) + static_cast<double>(n - 1));
        for (int f = 0; f < k; ++f) {
            a = static_cast<float>(static_cast<double>(a) + std::log(1.0 / static_cast<double>(d)));
            d = d - 1.0f;
        }
        out[k - 1] = expf(a);
    }
    // A count of zero has no last entry, so nothing is written.
    if (n >= 1) out[n - 1] = out[n - 1] + core;
}

}  // namespace reference

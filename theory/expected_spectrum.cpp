// theory/expected_spectrum.cpp -- the coalescent expectation of the gene
// frequency spectrum of n genomes.
#include "theory/expected_spectrum.h"

#include <cmath>

void theoGfs_core(float* out, int count, float theta, float rho, float core) {
    const int n = count;
    for (int k = 1; k <= n; ++k) {
        // In logarithms, so that the falling factorials of large n do not
        // overflow; each double logarithm is added and rounded to float.
        float a = logf(theta / static_cast<float>(k));
        for (int j = n; j >= n - k + 1; --j)
            a = static_cast<float>(static_cast<double>(a) + std::log(static_cast<double>(j)));
        // Denominator factors n-1+rho down to n-k+rho, stepped in float. The
        // counter keeps them at exactly k even where d - 1 rounds back to d.
        float d = static_cast<float>(static_cast<double>(rho) + static_cast<double>(n - 1));
        for (int f = 0; f < k; ++f) {
            a = static_cast<float>(static_cast<double>(a) + std::log(1.0 / static_cast<double>(d)));
            d = d - 1.0f;
        }
        out[k - 1] = expf(a);
    }
    if (n >= 1) out[n - 1] = out[n - 1] + core;
}

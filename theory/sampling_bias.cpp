// theory/sampling_bias.cpp -- the expected spectrum when every leaf branch of
// the genealogy is lengthened by the time M lineages need to coalesce to n.
#include "theory/sampling_bias.h"

#include <cmath>
#include <limits>
#include <vector>

#include "theory/expected_spectrum.h"
#include "theory/extension_loss.h"

namespace tavrigen {

namespace {

// 2 * 3 * ... * m in 64 bits; exact up to m = 20.
int64_t factorial(int m) {
    int64_t f = 1;
    for (int i = 2; i <= m; ++i) f = f * i;
    return f;
}

// binom(n, k) by binom(n, j) = binom(n, j-1) (n-j+1) / j over the smaller of
// k and n-k. Every intermediate is itself a binomial coefficient, so each
// division is exact; the product before it fits into 128 bits while the
// result fits into 63 (n <= 66).
int64_t binomialexact(int n, int k) {
    const int kk = k < n - k ? k : n - k;
    unsigned __int128 b = 1;
    for (int j = 1; j <= kk; ++j) b = b * static_cast<unsigned>(n - kk + j) / static_cast<unsigned>(j);
    return static_cast<int64_t>(b);
}

// The same in double for n > 66, where the middle coefficients exceed 64
// bits; those saturate at the largest 64-bit value.
int64_t binomialdouble(int n, int k) {
    const int kk = k < n - k ? k : n - k;
    double b = 1.0;
    for (int j = 1; j <= kk; ++j) b = b * static_cast<double>(n - kk + j) / static_cast<double>(j);
    const double top = 9223372036854775807.0;  // rounds to 2^63
    if (!(b < top)) return std::numeric_limits<int64_t>::max();
    return static_cast<int64_t>(std::llround(b));
}

}  // namespace

int64_t binomial_coefficient(int n, int k) {
    if (n == k || k == 0) return 1;
    if (k == 1) return n;
    if (k == n - 1) return n;
    if (n < k) return -1;
    if (k < 0) return 0;  // no caller asks; the factorial quotient would be 0
    if (n <= 20) return factorial(n) / (factorial(k) * factorial(n - k));
    if (n <= 66) return binomialexact(n, k);
    return binomialdouble(n, k);
}

void extension_survival(int count, float* out, float rho, uint64_t M) {
    for (int i = 1; i <= count; ++i) {
        // E[exp(-i rho T / 2)] for T the sum of exponential times of rates
        // j(j-1)/2, j = count+1..M: one Laplace-transform factor per epoch.
        float a = 1.0f;
        for (uint64_t j = static_cast<uint64_t>(count) + 1; j <= M; ++j) {
            const float b = static_cast<float>(static_cast<int64_t>(j * (j - 1)));
            a = (b / (b + static_cast<float>(i) * rho)) * a;
        }
        out[i - 1] = a;
    }
}

void extension_loss(int count, float* out, const float* fnotlost) {
    for (int i = 1; i <= count; ++i) {
        // E[(1 - exp(-rho T / 2))^i] by the binomial expansion; fnotlost_0 = 1.
        float a = 1.0f;
        for (int j = 1; j <= i; ++j) {
            const double term =
                std::pow(-1.0, static_cast<double>(j)) * static_cast<double>(binomial_coefficient(i, j));
            a = static_cast<float>(static_cast<double>(fnotlost[j - 1]) * term + static_cast<double>(a));
        }
        out[i - 1] = a;
    }
}

void biased_spectrum(int count, float* out, const float* gfs, const float* flost, const float* fnotlost,
                     float theta, float rho, float core) {
    const int n = count;
    for (int k = 1; k <= n; ++k) {
        // A family in m > k genomes at the start of the extensions ends in k
        // when k copies survive and m - k are lost.
        float s = 0.0f;
        for (int m = n; m >= k + 1; --m)
            s = static_cast<float>(binomial_coefficient(m, m - k)) * gfs[m - 1] * fnotlost[k - 1] *
                    flost[m - k - 1] +
                s;
        out[k - 1] = static_cast<float>(
            static_cast<double>(fnotlost[k - 1]) * static_cast<double>(gfs[k - 1]) + static_cast<double>(s));
    }
    if (n < 1) return;
    // Genes gained on the n extensions themselves are singletons.
    out[0] = out[0] + (1.0f - fnotlost[0]) * ((static_cast<float>(n) * theta) / rho);
    out[n - 1] = out[n - 1] + core;
}

std::vector<float> sampling_bias_expectation(int n, float theta, float rho, float core) {
    const size_t len = static_cast<size_t>(n);
    std::vector<float> neutral(len), biased(len);
    expected_spectrum(neutral.data(), n, theta, rho, 0.0f);
    extension_biased_spectrum(n, neutral.data(), theta, rho, core, static_cast<uint64_t>(kBiasPopulation),
                              biased.data());
    return biased;
}

std::vector<float> sampling_bias_expectation(int n, float theta, float rho, float core,
                                             const ExtensionLoss& loss) {
    const size_t len = static_cast<size_t>(n);
    std::vector<float> neutral(len), biased(len);
    expected_spectrum(neutral.data(), n, theta, rho, 0.0f);
    extension_biased_spectrum(n, neutral.data(), theta, rho, core, loss, biased.data());
    return biased;
}

}  // namespace tavrigen

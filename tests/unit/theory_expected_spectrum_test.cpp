// tests/unit/theory_expected_spectrum_test.cpp -- the coalescent expectation
// of the gene frequency spectrum against its closed forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "reference/expected_spectrum_reference.h"
#include "theory/expected_spectrum.h"

using namespace tavrigen;

namespace {

std::vector<float> expected(int n, float theta, float rho, float core) {
    std::vector<float> out(static_cast<size_t>(n), -7.0f);
    expected_spectrum(out.data(), n, theta, rho, core);
    return out;
}

// (theta/k) prod_{m=1..k} (n-m+1)/(n-m+rho), in double.
double closedform(int n, int k, double theta, double rho) {
    double e = theta / k;
    for (int m = 1; m <= k; ++m) e *= (n - m + 1) / (n - m + rho);
    return e;
}

// The entries are summed in float logarithms, 2k roundings of at most
// 2^-24 |a| each, where |a| stays below |log(theta/k)| + sum of log j.
double logtolerance(int n, int k, double theta) {
    double amax = std::fabs(std::log(theta / k));
    for (int j = n - k + 1; j <= n; ++j) amax += std::log(static_cast<double>(j));
    return 1e-6 + 2.0 * k * std::ldexp(amax, -24);
}

}  // namespace

// Every entry against the product form, which contains the two stated
// closed forms E_1 = theta n / (n - 1 + rho) and
// E_n = theta (n-1)! / (rho (rho+1) ... (rho+n-1)); and the entries sum to
// theta sum_{i<n} 1/(rho + i), the non-core pangenome of n genomes.
TEST(TheoryExpectedSpectrum, ProductFormAndSum) {
    struct Case {
        int n;
        float theta, rho;
    };
    for (const Case& c : {Case{2, 1.0f, 1.0f}, Case{5, 12.5f, 0.3f}, Case{20, 800.0f, 2.5f},
                          Case{150, 3000.0f, 7.0f}, Case{499, 1500.0f, 0.05f}}) {
        const std::vector<float> out = expected(c.n, c.theta, c.rho, 0.0f);
        double sum = 0.0;
        for (int k = 1; k <= c.n; ++k) {
            const double want = closedform(c.n, k, c.theta, c.rho);
            EXPECT_NEAR(out[k - 1], want, logtolerance(c.n, k, c.theta) * want) << "n " << c.n << " k " << k;
            sum += static_cast<double>(out[k - 1]);
        }
        EXPECT_NEAR(out[0], c.theta * static_cast<float>(c.n) / (static_cast<float>(c.n - 1) + c.rho),
                    1e-5 * static_cast<double>(out[0]));
        double harmonic = 0.0;
        for (int i = 0; i < c.n; ++i) harmonic += 1.0 / static_cast<double>(c.rho + static_cast<float>(i));
        EXPECT_NEAR(sum, static_cast<double>(c.theta) * harmonic, 1e-3 * sum) << "n " << c.n;
    }
}

// rho + n beyond 2^24: d - 1 rounds back to d in float, yet each entry must
// still have exactly k denominator factors.
TEST(TheoryExpectedSpectrum, HugeRhoKeepsTheFactorCount) {
    const int n = 6;
    const float rho = 3.0e7f;
    const std::vector<float> out = expected(n, 1.0e9f, rho, 0.0f);
    for (int k = 1; k <= n; ++k) {
        const double want = closedform(n, k, 1.0e9, rho);
        EXPECT_NEAR(out[k - 1], want, logtolerance(n, k, 1.0e9) * want) << k;
    }
}

TEST(TheoryExpectedSpectrum, EdgeCases) {
    // theta = 0: log 0 = -inf, so every entry is 0; the core goes to class n.
    EXPECT_EQ(expected(4, 0.0f, 1.5f, 42.0f), (std::vector<float>{0.0f, 0.0f, 0.0f, 42.0f}));
    // rho = 0: only the last denominator factor is 0.
    const std::vector<float> norho = expected(4, 2.0f, 0.0f, 0.0f);
    for (int k = 1; k < 4; ++k) EXPECT_NEAR(norho[k - 1], closedform(4, k, 2.0, 0.0), 1e-5) << k;
    EXPECT_TRUE(std::isinf(norho[3]) && norho[3] > 0.0f);
    // A single genome carries theta/rho families.
    EXPECT_FLOAT_EQ(expected(1, 7.0f, 0.25f, 0.0f)[0], 28.0f);
    // The core is added to the last class only.
    const std::vector<float> plain = expected(3, 5.0f, 1.0f, 0.0f);
    const std::vector<float> cored = expected(3, 5.0f, 1.0f, 100.0f);
    EXPECT_EQ(cored[0], plain[0]);
    EXPECT_EQ(cored[1], plain[1]);
    EXPECT_EQ(cored[2], plain[2] + 100.0f);
}

// Taking the logarithms once, and sharing the classes out on threads, must not change a single
// bit (from 1000 genomes on the classes go to threads).
TEST(ExpectedSpectrumTables, BitIdenticalToTermByTerm) {
    ThreadPool pool;
    const float thetas[] = {0.0f, 1.0f, 57.3f, 4321.0f};
    const float rhos[] = {0.0f, 0.01f, 1.0f, 2.75f, 333.0f, 2e7f, -0.5f};
    for (int n : {1, 2, 3, 17, 120, 499, 1500, 2003}) {
        for (float theta : thetas) {
            for (float rho : rhos) {
                std::vector<float> slow(static_cast<size_t>(n));
                reference::expected_spectrum(slow.data(), n, theta, rho, 12.5f);
                for (int threads : {1, 4}) {
                    std::vector<float> fast(static_cast<size_t>(n));
                    expected_spectrum(fast.data(), n, theta, rho, 12.5f, {&pool, threads});
                    ASSERT_EQ(0, std::memcmp(fast.data(), slow.data(), fast.size() * sizeof(float)))
                        << "n = " << n << " theta = " << theta << " rho = " << rho << " threads " << threads;
                }
            }
        }
    }
}

// tests/unit/theory_extension_loss_test.cpp -- survival and loss on the
// extension, and the spectrum with it, against the alternating sums evaluated
// in MPFR with enough bits to absorb their cancellation.
#include <gmp.h>
#include <mpfr.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "reference/extension_loss_reference.h"
#include "theory/expected_spectrum.h"
#include "theory/extension_loss.h"
#include "theory/sampling_bias.h"

namespace {

using tavrigen::ExtensionLoss;

constexpr uint64_t kPopulation = 10000;

// n values, each at `bits` of precision, released with the array.
class BigArray {
public:
    BigArray(size_t count, mpfr_prec_t bits) : v_(count) {
        for (auto& x : v_) mpfr_init2(&x, bits);
    }
    ~BigArray() {
        for (auto& x : v_) mpfr_clear(&x);
    }
    BigArray(const BigArray&) = delete;
    BigArray& operator=(const BigArray&) = delete;
    mpfr_ptr operator[](size_t i) { return &v_[i]; }

private:
    std::vector<__mpfr_struct> v_;
};

// fnotlost_i and flost_i for i = 0..n straight from their definitions:
// the product over the epochs and the alternating binomial sum. rho is split
// into an integer times 2^-shift, so every factor j(j-1) + i rho becomes an
// exact 64-bit integer over 2^shift and the products take one rounding per
// factor. The alternating sum has terms up to 2^n, so with `bits` of
// precision the loss probabilities are good to 2^-52 relative as long as they
// exceed 2^-(bits - n - 64) (valid_log2 below).
struct Reference {
    BigArray notlost, lost;
    long valid_log2;
    Reference(int n, float rho, uint64_t population, mpfr_prec_t bits)
        : notlost(static_cast<size_t>(n) + 1, bits),
          lost(static_cast<size_t>(n) + 1, bits),
          valid_log2(-(static_cast<long>(bits) - n - 64)) {
        int ex = 0;
        const double f = std::frexp(static_cast<double>(rho), &ex);
        uint64_t mant = static_cast<uint64_t>(std::ldexp(f, 24));
        int shift = 24 - ex;
        while (shift > 0 && mant % 2 == 0) {
            mant /= 2;
            --shift;
        }
        EXPECT_GE(shift, 0);
        EXPECT_LE(shift, 30);

        mpfr_t num, den;
        mpfr_inits2(bits, num, den, static_cast<mpfr_ptr>(nullptr));
        mpfr_set_ui(num, 1, MPFR_RNDN);
        for (uint64_t j = static_cast<uint64_t>(n) + 1; j <= population; ++j)
            mpfr_mul_ui(num, num, (j * (j - 1)) << shift, MPFR_RNDN);
        mpfr_set_ui(notlost[0], 1, MPFR_RNDN);
        for (int i = 1; i <= n; ++i) {
            mpfr_set_ui(den, 1, MPFR_RNDN);
            for (uint64_t j = static_cast<uint64_t>(n) + 1; j <= population; ++j)
                mpfr_mul_ui(den, den, ((j * (j - 1)) << shift) + static_cast<uint64_t>(i) * mant, MPFR_RNDN);
            mpfr_div(notlost[static_cast<size_t>(i)], num, den, MPFR_RNDN);
        }
        mpfr_clears(num, den, static_cast<mpfr_ptr>(nullptr));

        mpz_t b;
        mpz_init(b);
        mpfr_t term;
        mpfr_init2(term, bits);
        for (int i = 0; i <= n; ++i) {
            mpfr_ptr s = lost[static_cast<size_t>(i)];
            mpfr_set_ui(s, 1, MPFR_RNDN);
            mpz_set_ui(b, 1);
            for (int l = 1; l <= i; ++l) {
                mpz_mul_ui(b, b, static_cast<unsigned long>(i - l + 1));
                mpz_divexact_ui(b, b, static_cast<unsigned long>(l));
                mpfr_mul_z(term, notlost[static_cast<size_t>(l)], b, MPFR_RNDN);
                if (l % 2) {
                    mpfr_sub(s, s, term, MPFR_RNDN);
                } else {
                    mpfr_add(s, s, term, MPFR_RNDN);
                }
            }
        }
        mpfr_clear(term);
        mpz_clear(b);
    }
    bool valid(size_t i) { return mpfr_cmp_ui_2exp(lost[i], 1, valid_log2) >= 0; }
};

double log_of(mpfr_ptr x) {
    mpfr_t y;
    mpfr_init2(y, 64);
    mpfr_log(y, x, MPFR_RNDN);
    const double d = mpfr_get_d(y, MPFR_RNDN);
    mpfr_clear(y);
    return d;
}

// Every probability for i = 1..n of samples from 1 to 1000 genomes (the float
// alternating sum is off by a factor of about 2e3 at n = 5, rho = 0.1, and has
// lost every digit from about 12 genomes on): the float arrays to
// 1e-6 relative (or exactly 0 below the float range), the logarithms to 1e-9
// wherever the reference resolves them.
TEST(TheoryExtensionLoss, ProbabilitiesAgainstManyDigits) {
    for (int n : {1, 2, 5, 12, 13, 20, 50, 200, 1000}) {
        for (float rho : {0.1f, 2.0f, 20.0f}) {
            const ExtensionLoss got = tavrigen::extension_loss(n, rho, kPopulation);
            std::vector<float> notlost(static_cast<size_t>(n)), lost(static_cast<size_t>(n));
            tavrigen::extension_loss_probabilities(n, rho, kPopulation, notlost.data(), lost.data());
            // More bits where the smallest flost needs them, within a budget.
            const double depth = std::min(1024.0, -got.log_lost[static_cast<size_t>(n) - 1] / std::log(2.0));
            Reference want(n, rho, kPopulation, static_cast<mpfr_prec_t>(2 * n + 256 + std::max(0.0, depth)));
            int resolved = 0;
            for (size_t i = 1; i <= static_cast<size_t>(n); ++i) {
                const double wn = mpfr_get_d(want.notlost[i], MPFR_RNDN);
                const double wl = mpfr_get_d(want.lost[i], MPFR_RNDN);
                EXPECT_NEAR(notlost[i - 1], wn, std::max(1e-6 * wn, 1e-45)) << n << " " << rho << " " << i;
                EXPECT_NEAR(lost[i - 1], wl, std::max(1e-6 * wl, 1e-45)) << n << " " << rho << " " << i;
                EXPECT_NEAR(got.log_notlost[i - 1], log_of(want.notlost[i]), 1e-9)
                    << n << " " << rho << " " << i;
                if (want.valid(i)) {
                    ++resolved;
                    EXPECT_NEAR(got.log_lost[i - 1], log_of(want.lost[i]), 1e-9)
                        << n << " " << rho << " " << i;
                }
            }
            EXPECT_GE(resolved, std::min(n, 13)) << n << " " << rho;
        }
    }
}

// B_k of the same formula in MPFR from the same neutral spectrum, for sample
// sizes and parameters like those of real pangenomes, down to small samples at
// small rho/n, where the float formulas fail; sampling_bias_expectation gives
// the same values at every n.
TEST(TheoryExtensionLoss, BiasedSpectrumAgainstManyDigits) {
    struct Case {
        int n;
        float theta, rho, core;
    };
    for (const Case& c :
         {Case{2, 50.0f, 0.1f, 0.0f}, Case{5, 300.0f, 0.1f, 0.0f}, Case{5, 2000.0f, 20.0f, 40.0f},
          Case{8, 800.0f, 1.0f, 0.0f}, Case{12, 300.0f, 0.1f, 0.0f}, Case{12, 2000.0f, 2.0f, 150.0f},
          Case{22, 2000.0f, 2.0f, 0.0f}, Case{22, 2000.0f, 20.0f, 0.0f}, Case{30, 2000.0f, 2.0f, 0.0f},
          Case{30, 2000.0f, 20.0f, 150.0f}, Case{93, 2000.0f, 2.0f, 0.0f}, Case{93, 2000.0f, 20.0f, 0.0f},
          Case{93, 300.0f, 0.1f, 0.0f}}) {
        const size_t n = static_cast<size_t>(c.n);
        std::vector<float> gfs(n), got(n);
        tavrigen::expected_spectrum(gfs.data(), c.n, c.theta, c.rho, 0.0f);
        tavrigen::extension_biased_spectrum(c.n, gfs.data(), c.theta, c.rho, c.core, kPopulation, got.data());
        EXPECT_EQ(tavrigen::sampling_bias_expectation(c.n, c.theta, c.rho, c.core), got)
            << c.n << " " << c.rho;

        const mpfr_prec_t bits = 2048;
        Reference ref(c.n, c.rho, kPopulation, bits);
        mpfr_t sum, term;
        mpfr_inits2(bits, sum, term, static_cast<mpfr_ptr>(nullptr));
        mpz_t binom;
        mpz_init(binom);
        for (size_t k = 1; k <= n; ++k) {
            mpfr_set_flt(sum, gfs[k - 1], MPFR_RNDN);
            for (size_t m = k + 1; m <= n; ++m) {
                mpz_bin_uiui(binom, m, k);
                mpfr_mul_z(term, ref.lost[m - k], binom, MPFR_RNDN);
                mpfr_mul_d(term, term, static_cast<double>(gfs[m - 1]), MPFR_RNDN);
                mpfr_add(sum, sum, term, MPFR_RNDN);
            }
            mpfr_mul(sum, sum, ref.notlost[k], MPFR_RNDN);
            if (k == 1) {
                mpfr_ui_sub(term, 1, ref.notlost[1], MPFR_RNDN);
                mpfr_mul_ui(term, term, static_cast<unsigned long>(n), MPFR_RNDN);
                mpfr_mul_d(term, term, static_cast<double>(c.theta), MPFR_RNDN);
                mpfr_div_d(term, term, static_cast<double>(c.rho), MPFR_RNDN);
                mpfr_add(sum, sum, term, MPFR_RNDN);
            }
            if (k == n) mpfr_add_d(sum, sum, static_cast<double>(c.core), MPFR_RNDN);
            const double want = mpfr_get_d(sum, MPFR_RNDN);
            EXPECT_GE(got[k - 1], 0.0f) << c.n << " " << c.rho << " " << k;
            EXPECT_NEAR(got[k - 1], want, std::max(1e-6 * want, 1e-44)) << c.n << " " << c.rho << " " << k;
        }
        mpz_clear(binom);
        mpfr_clears(sum, term, static_cast<mpfr_ptr>(nullptr));
    }
}

// n = 2, M = 4, rho = 1, theta = 6: the extension passes the epochs of 3 and
// 4 lineages (rates 3 and 6), so
//   fnotlost_1 = 6/7 * 12/13 = 72/91     fnotlost_2 = 6/8 * 12/14 = 9/14
//   flost_1 = 1 - 72/91 = 19/91          flost_2 = 1 - 2 * 72/91 + 9/14 = 11/182
// and with E = (theta, theta/2):
//   B_1 = 72/91 (theta + 2 theta/2 * 19/91) + 19/91 * 2 theta = 11378/8281 theta
//   B_2 = 9/14 * theta/2 = 9/28 theta
TEST(TheoryExtensionLoss, TwoGenomesShortExtension) {
    const ExtensionLoss loss = tavrigen::extension_loss(2, 1.0f, 4);
    ASSERT_EQ(loss.log_notlost.size(), 2u);
    EXPECT_NEAR(loss.log_notlost[0], std::log(72.0 / 91.0), 1e-15);
    EXPECT_NEAR(loss.log_notlost[1], std::log(9.0 / 14.0), 1e-15);
    EXPECT_NEAR(loss.log_lost[0], std::log(19.0 / 91.0), 1e-15);
    EXPECT_NEAR(loss.log_lost[1], std::log(11.0 / 182.0), 1e-15);
    float lost[2];
    tavrigen::extension_loss_probabilities(2, 1.0f, 4, nullptr, lost);
    EXPECT_FLOAT_EQ(lost[1], static_cast<float>(11.0 / 182.0));
    const float gfs[2] = {6.0f, 3.0f};
    float out[2];
    tavrigen::extension_biased_spectrum(2, gfs, 6.0f, 1.0f, 0.0f, 4, out);
    EXPECT_FLOAT_EQ(out[0], static_cast<float>(6.0 * 11378.0 / 8281.0));
    EXPECT_FLOAT_EQ(out[1], static_cast<float>(6.0 * 9.0 / 28.0));
}

// No extension (population <= n, up to the largest sample): nothing is lost,
// B is the neutral spectrum with core added, and the cost stays linear.
TEST(TheoryExtensionLoss, NoExtensionGivesTheNeutralSpectrum) {
    struct Case {
        int n;
        uint64_t population;
    };
    for (const Case& c : {Case{6, 6}, Case{6, 2}, Case{100000, kPopulation}}) {
        const size_t n = static_cast<size_t>(c.n);
        std::vector<float> notlost(n), lost(n), gfs(n), out(n);
        tavrigen::extension_loss_probabilities(c.n, 0.8f, c.population, notlost.data(), lost.data());
        // Any positive spectrum will do (the neutral one costs n^2 at n = 100000).
        for (size_t i = 0; i < n; ++i) gfs[i] = 30.0f / static_cast<float>(i + 1);
        tavrigen::extension_biased_spectrum(c.n, gfs.data(), 30.0f, 0.8f, 5.0f, c.population, out.data());
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(notlost[i], 1.0f) << c.n << " " << i;
            ASSERT_EQ(lost[i], 0.0f) << c.n << " " << i;
        }
        for (size_t k = 1; k < n; ++k) ASSERT_EQ(out[k - 1], gfs[k - 1]) << c.n << " " << k;
        EXPECT_EQ(out[n - 1], gfs[n - 1] + 5.0f) << c.n;
    }
}

// A single genome keeps theta/rho families: those that survive the extension
// plus those gained on it.
TEST(TheoryExtensionLoss, SingleGenome) {
    float gfs[1];
    float out[1];
    tavrigen::expected_spectrum(gfs, 1, 4.0f, 0.5f, 0.0f);
    tavrigen::extension_biased_spectrum(1, gfs, 4.0f, 0.5f, 0.0f, kPopulation, out);
    EXPECT_FLOAT_EQ(out[0], 8.0f);
}

// The blocked chain (four epochs per sweep, the next block's weights made in
// the same loop, the survival of four blocks per pass, AVX or SSE2 divisions)
// against the plain one, bit for bit. The hand-picked sizes reach every way
// the epochs split: none, fewer than a block, a pass cut short, whole passes,
// one to three epochs left over; the random ones every range of rho, with
// population 10000 as the program runs it and below.
TEST(TheoryExtensionLoss, BlockedChainIsThePlainOneBitForBit) {
    struct Case {
        int n;
        float rho;
        uint64_t population;
    };
    std::vector<Case> cases = {{0, 1.0f, 10},   {-3, 1.0f, 10},  {5, 1.0f, 5},    {5, 1.0f, 3},
                               {5, 0.0f, 100},  {5, -2.0f, 100}, {1, 1.0f, 2},    {1, 3.0f, 4},
                               {2, 1.0f, 4},    {3, 0.5f, 6},    {3, 0.5f, 7},    {3, 0.5f, 19},
                               {3, 0.5f, 20},   {3, 0.5f, 21},   {4, 2.0f, 22},   {7, 2.0f, 42},
                               {7, 1e-4f, 400}, {12, 1e4f, 300}, {2, 1e-30f, 50}, {40, 1e30f, 90}};
    std::mt19937 random(271828);
    for (int i = 0; i < 40; ++i) {
        const int n = 1 + static_cast<int>(random() % 900);
        const float rho = std::exp(std::uniform_real_distribution<float>(-9.0f, 9.0f)(random));
        const uint64_t population = i % 3 == 0 ? kPopulation : static_cast<uint64_t>(n) + 1 + random() % 3000;
        cases.push_back({n, rho, population});
    }
    for (const Case& c : cases) {
        const tavrigen::ExtensionChain want = reference::extension_chain(c.n, c.rho, c.population);
        for (const bool wide : {true, false}) {
            const tavrigen::ExtensionChain got = tavrigen::extension_chain(c.n, c.rho, c.population, wide);
            ASSERT_EQ(got.lost.size(), want.lost.size()) << c.n;
            ASSERT_EQ(got.notlost.size(), want.notlost.size()) << c.n;
            for (size_t k = 0; k < want.lost.size(); ++k) {
                // Equal values of the same sign: neither chain makes a NaN here.
                ASSERT_EQ(got.lost[k], want.lost[k])
                    << c.n << " " << c.rho << " " << c.population << " " << k;
                ASSERT_EQ(got.notlost[k], want.notlost[k])
                    << c.n << " " << c.rho << " " << c.population << " " << k;
            }
        }
    }
}

}  // namespace

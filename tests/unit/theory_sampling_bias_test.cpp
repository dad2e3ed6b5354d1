// tests/unit/theory_sampling_bias_test.cpp -- binomial coefficients and the
// spectrum with lengthened leaf branches.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "theory/expected_spectrum.h"
#include "theory/sampling_bias.h"

using namespace tavrigen;

TEST(TheorySamplingBias, CombinationsTable) {
    struct Case {
        int n, k;
        int64_t want;
    };
    for (const Case& c :
         {Case{5, 0, 1}, Case{5, 5, 1}, Case{5, 1, 5}, Case{5, 4, 5}, Case{5, 2, 10}, Case{20, 10, 184756},
          Case{0, 0, 1}, Case{21, 10, 352716}, Case{66, 33, 7219428434016265740LL}, Case{100, 2, 4950}}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(binomial_coefficient(c.n, c.k), c.want) << c.n << " " << c.k;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
    // n < k: -1, and nothing is printed.
    testing::internal::CaptureStdout();
    EXPECT_EQ(binomial_coefficient(3, 5), -1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Every coefficient up to n = 66 against Pascal's triangle (the largest,
// binom(66, 33), is just below 2^63); from 67 on within double rounding
// while it fits into 64 bits, saturated at the largest value beyond.
TEST(TheorySamplingBias, CombinationsAgainstPascal) {
    std::vector<std::vector<unsigned __int128>> pascal = {{1}};
    for (int n = 1; n <= 80; ++n) {
        std::vector<unsigned __int128> row(static_cast<size_t>(n) + 1, 1);
        for (int k = 1; k < n; ++k) row[k] = pascal[n - 1][k - 1] + pascal[n - 1][k];
        pascal.push_back(row);
    }
    const unsigned __int128 top = static_cast<unsigned __int128>(INT64_MAX);
    for (int n = 0; n <= 80; ++n) {
        for (int k = 0; k <= n; ++k) {
            const int64_t got = binomial_coefficient(n, k);
            const unsigned __int128 want = pascal[n][k];
            if (n <= 66) {
                ASSERT_EQ(static_cast<unsigned __int128>(got), want) << n << " " << k;
            } else if (want < top / 2) {
                EXPECT_NEAR(static_cast<double>(got), static_cast<double>(want),
                            1e-13 * static_cast<double>(want))
                    << n << " " << k;
            } else if (want > top) {
                EXPECT_EQ(got, INT64_MAX) << n << " " << k;
            }
        }
    }
}

// n = 2, M = 4, rho = 1: the extension passes the epochs of 3 and 4 lineages
// (rates j(j-1)/2 = 3 and 6), so
//   fnotlost_1 = 6/7 * 12/13 = 72/91     fnotlost_2 = 6/8 * 12/14 = 9/14
//   flost_1 = 1 - 72/91 = 19/91          flost_2 = 1 - 2 * 72/91 + 9/14 = 11/182
// and with E = (theta, theta/2) for two genomes at rho = 1:
//   B_1 = 72/91 (theta + 2 theta/2 * 19/91) + 19/91 * 2 theta = 11378/8281 theta
//   B_2 = 9/14 * theta/2 = 9/28 theta
TEST(TheorySamplingBias, TwoGenomesShortExtension) {
    float fnot[2];
    float flost[2];
    float gfs[2];
    float out[2];
    extension_survival(2, fnot, 1.0f, 4);
    extension_loss(2, flost, fnot);
    expected_spectrum(gfs, 2, 6.0f, 1.0f, 0.0f);
    biased_spectrum(2, out, gfs, flost, fnot, 6.0f, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(fnot[0], 72.0f / 91.0f);
    EXPECT_FLOAT_EQ(fnot[1], 9.0f / 14.0f);
    EXPECT_FLOAT_EQ(flost[0], 19.0f / 91.0f);
    EXPECT_NEAR(flost[1], 11.0f / 182.0f, 1e-7f);
    EXPECT_NEAR(out[0], 6.0 * 11378.0 / 8281.0, 2e-6);
    EXPECT_NEAR(out[1], 6.0 * 9.0 / 28.0, 2e-6);
}

// The full extension of the callers (M = 10000) against the product taken
// in double; starting one epoch early (j = n) or late (j = n + 2) would
// shift fnotlost_1 of three genomes by 17% or more. In float, b + i rho
// rounds coarsely once j(j-1) passes 2^24, hence the loose tolerance.
TEST(TheorySamplingBias, SurvivalOverTheFullExtension) {
    const int n = 3;
    const float rho = 2.5f;
    float fnot[n];
    float flost[n];
    extension_survival(n, fnot, rho, 10000);
    extension_loss(n, flost, fnot);
    for (int i = 1; i <= n; ++i) {
        double want = 1.0;
        for (int j = n + 1; j <= 10000; ++j)
            want *= j * (j - 1.0) / (j * (j - 1.0) + static_cast<double>(static_cast<float>(i) * rho));
        EXPECT_NEAR(fnot[i - 1], want, 1e-3 * want) << i;
    }
    EXPECT_EQ(flost[0], 1.0f - fnot[0]);
}

// No extension (M <= n): nothing survives differently, so B = E, core added.
TEST(TheorySamplingBias, NoExtensionGivesTheNeutralSpectrum) {
    const int n = 6;
    float fnot[n];
    float flost[n];
    float gfs[n];
    float out[n];
    extension_survival(n, fnot, 0.8f, 6);
    extension_loss(n, flost, fnot);
    expected_spectrum(gfs, n, 30.0f, 0.8f, 0.0f);
    biased_spectrum(n, out, gfs, flost, fnot, 30.0f, 0.8f, 5.0f);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(fnot[i], 1.0f) << i;
        EXPECT_EQ(flost[i], 0.0f) << i;
    }
    for (int k = 1; k < n; ++k) EXPECT_EQ(out[k - 1], gfs[k - 1]) << k;
    EXPECT_EQ(out[n - 1], gfs[n - 1] + 5.0f);
}

// A single genome keeps theta/rho families: those that survive the extension
// plus those gained on it.
TEST(TheorySamplingBias, SingleGenome) {
    float fnot[1];
    float flost[1];
    float gfs[1];
    float out[1];
    extension_survival(1, fnot, 0.5f, 10000);
    extension_loss(1, flost, fnot);
    expected_spectrum(gfs, 1, 4.0f, 0.5f, 0.0f);
    biased_spectrum(1, out, gfs, flost, fnot, 4.0f, 0.5f, 0.0f);
    EXPECT_LT(fnot[0], 1.0f);
    EXPECT_FLOAT_EQ(out[0], 8.0f);
}

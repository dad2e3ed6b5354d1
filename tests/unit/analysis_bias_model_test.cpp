// tests/unit/analysis_bias_model_test.cpp -- the sampling-bias stage's figures: the rates on the
// rescaled time scale and whether the test has a value to compare.
#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "analysis/bias_model.h"
#include "theory/sampling_bias.h"

namespace {

using namespace tavrigen;

// theta and rho scale by H1/H2 as floats, product first: 3 * 1.5 / 2 = 2.25, 0.5 * 1.5 / 2 = 0.375.
TEST(BiasModel, RatesUnderBiasScaleByTheHeights) {
    const BiasRates r = rates_under_bias(3.0f, 0.5f, 1.5f, 2.0f);
    EXPECT_EQ(r.theta, 2.25f);
    EXPECT_EQ(r.rho, 0.375f);
    const float theta = 1234.567f, rho = 0.0123f, H1 = 1.789f, H2 = 3.21f;
    EXPECT_EQ(rates_under_bias(theta, rho, H1, H2).theta, (theta * H1) / H2);
    EXPECT_EQ(rates_under_bias(theta, rho, H1, H2).rho, (rho * H1) / H2);
}

// Up to the enumeration's range the test always runs (and says itself why not); above, only a
// finite chi-square against a finite expectation.
TEST(BiasModel, TestComparableAboveTheEnumerationOnlyWhereFinite) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const int small = kBiasSubsetEnumerationUpTo, large = kBiasSubsetEnumerationUpTo + 1;
    struct Case {
        int n;
        float chi;
        float in_expected;
        bool comparable;
    };
    const Case cases[] = {
        {small, nan, inf, true},   {large, 3.0f, 1.0f, true}, {large, nan, 1.0f, false},
        {large, inf, 1.0f, false}, {large, 3.0f, inf, false}, {large, 3.0f, nan, false},
    };
    for (const Case& c : cases) {
        std::vector<float> expected(static_cast<size_t>(c.n), 2.0f);
        expected[1] = c.in_expected;
        EXPECT_EQ(bias_test_comparable(c.n, c.chi, expected), c.comparable)
            << c.n << " " << c.chi << " " << c.in_expected;
    }
}

}  // namespace

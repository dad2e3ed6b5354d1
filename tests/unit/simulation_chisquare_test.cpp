// tests/unit/simulation_chisquare_test.cpp -- the chi-square statistics, their
// warnings, and the Poisson gene counts.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "simulation/chisquare.h"
#include "simulation/gsl_handles.h"
#include "simulation/random.h"
#include "test_support.h"

using namespace tavrigen;

namespace {

using testsupport::same_state;
using testsupport::seeded_generator;
using testsupport::seeded_random;
using testsupport::texts;

TEST(ChiSquare, SumsOverTheNonCoreClasses) {
    // (3 - 2)^2 / 2 + (1 - 4)^2 / 4 = 0.5 + 2.25; the core class (7 against
    // 100) is not read.
    const float obs[] = {3.0f, 1.0f, 7.0f};
    const float exp[] = {2.0f, 4.0f, 100.0f};
    Diagnostics diagnostics;
    EXPECT_EQ(chi_square(obs, exp, 3, &diagnostics), 2.75f);
    EXPECT_EQ(chi_square(obs, exp, 1, &diagnostics), 0.0f);
    EXPECT_TRUE(diagnostics.empty());
}

TEST(ChiSquare, RoundsTheSumToFloatAfterEveryClass) {
    // Terms 1e8, 3, 3, 3. In float 1e8 + 3 rounds back to 1e8 (the spacing
    // there is 8) every time; a sum kept in double would end at 100000008.
    const float obs[] = {10001.0f, 6.0f, 6.0f, 6.0f, 0.0f};
    const float exp[] = {1.0f, 3.0f, 3.0f, 3.0f, 1.0f};
    EXPECT_EQ(chi_square(obs, exp, 5), 1e8f);
}

TEST(ChiSquare, ZeroExpectationIsReportedPerClass) {
    // Class 1: 1 against 0 gives +inf; class 2: 0 against 0 gives NaN. The
    // zero in the core class is not reported.
    const float obs_inf[] = {1.0f, 2.0f, 5.0f};
    const float exp_inf[] = {0.0f, 2.0f, 0.0f};
    Diagnostics diagnostics;
    EXPECT_EQ(chi_square(obs_inf, exp_inf, 3, &diagnostics), INFINITY);
    EXPECT_EQ(texts(diagnostics), "WARNING: zero in denominator at j = 0 \n");

    const float obs_nan[] = {1.0f, 0.0f, 5.0f};
    const float exp_nan[] = {1.0f, 0.0f, 3.0f};
    diagnostics.clear();
    EXPECT_TRUE(std::isnan(chi_square(obs_nan, exp_nan, 3, &diagnostics)));
    EXPECT_EQ(texts(diagnostics), "WARNING: zero in denominator at j = 1 \n");
    // Without a list the warnings are dropped; the value is the same.
    EXPECT_TRUE(std::isnan(chi_square(obs_nan, exp_nan, 3)));
}

TEST(CompChissquare2, RescalesToTheTruncatedGeneNumber) {
    // N = 1 + 0 + 2 = 3 (each class truncated), E = 2 + 1 + 1 = 4, so the
    // rescaled expectation is (1.5, 0.75, 0.75); the core class is left out.
    // chi = 0.4^2/1.5 + 0.15^2/0.75 + 1.25^2/0.75 = 0.10667 + 0.03 + 2.08333
    const float obs[] = {1.9f, 0.9f, 2.0f, 50.0f};
    const float exp[] = {2.0f, 1.0f, 1.0f, 9.0f};
    Diagnostics diagnostics;
    EXPECT_NEAR(chi_square_rescaled(obs, exp, 4, &diagnostics), 2.22, 1e-5);
    EXPECT_TRUE(diagnostics.empty());
}

TEST(CompChissquare2, NoGenesOutsideTheCoreIsReported) {
    // N = 0 (0.5 truncates to 0): the rescaled expectation is 0 everywhere,
    // so each class also reports its zero denominator; 0/0 in class 1 makes
    // the statistic NaN.
    const float obs[] = {0.0f, 0.5f, 7.0f};
    const float exp[] = {1.0f, 1.0f, 1.0f};
    Diagnostics diagnostics;
    EXPECT_TRUE(std::isnan(chi_square_rescaled(obs, exp, 3, &diagnostics)));
    EXPECT_EQ(texts(diagnostics),
              "WARNING: number of genes is zero"
              "WARNING: zero in denominator at j = 0 \n"
              "WARNING: zero in denominator at j = 1 \n");

    // A single genome has no non-core class: only the gene-number warning.
    diagnostics.clear();
    EXPECT_EQ(chi_square_rescaled(obs, exp, 1, &diagnostics), 0.0f);
    EXPECT_EQ(texts(diagnostics), "WARNING: number of genes is zero");
}

TEST(DrawGeneCounts, OnePoissonDrawPerClassInClassOrder) {
    // Means (shape * theta) / rho: 0 (always draws 0), 3.75, 30, 0.375.
    const float shape[] = {0.0f, 0.5f, 4.0f, 0.05f};
    float out[4];
    Random random = seeded_random(31);
    GslRngHandle twin = seeded_generator(31);
    EXPECT_TRUE(draw_gene_counts(4, shape, out, 15.0f, 2.0f, random));
    EXPECT_EQ(out[0], 0.0f);
    for (int i = 0; i < 4; ++i) {
        const double mean = static_cast<double>((shape[i] * 15.0f) / 2.0f);
        EXPECT_EQ(out[i], static_cast<float>(gsl_ran_poisson(twin.get(), mean))) << "class " << i + 1;
    }
    EXPECT_TRUE(same_state(random.get(), twin.get()));
}

TEST(DrawGeneCounts, StopsBeforeAMeanTooLargeToDraw) {
    // A negative loss rate can make a tree's spectrum enormous; the Poisson
    // draw would never return for such a mean (or an infinite one).
    const float huge = 1e30f;
    const float inf = std::numeric_limits<float>::infinity();
    for (float big : {huge, inf}) {
        const float shape[] = {0.5f, big, 0.5f};
        float out[3] = {-1.0f, -1.0f, -1.0f};
        Random random = seeded_random(32);
        GslRngHandle twin = seeded_generator(32);
        EXPECT_FALSE(draw_gene_counts(3, shape, out, 4.0f, 2.0f, random));
        // class 1 was drawn, classes 2 and 3 were not
        EXPECT_EQ(out[0], static_cast<float>(gsl_ran_poisson(twin.get(), 1.0)));
        EXPECT_EQ(out[1], -1.0f);
        EXPECT_EQ(out[2], -1.0f);
        EXPECT_TRUE(same_state(random.get(), twin.get()));
    }
}

}  // namespace

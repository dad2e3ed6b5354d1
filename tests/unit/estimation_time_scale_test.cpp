// tests/unit/estimation_time_scale_test.cpp -- the error of the estimated time scale: the law of
// the estimated unit over the true one on coalescent trees run through the tree's preparation,
// the height's interval, and the bootstrap's theta and rho divided by each replicate's draw.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "estimation/bootstrap.h"
#include "estimation/fit_search.h"
#include "estimation/time_scale.h"
#include "test_support.h"
#include "tree/newick.h"
#include "tree/preparation.h"

using namespace tavrigen;

namespace {

using testsupport::drawn_tree;
using testsupport::recursion_spectrum;
using testsupport::seeded_random;

// A Kingman coalescent tree of n leaves as Newick text, every length times `unit` (a tree in
// substitutions per site); *height gets the root's height in coalescent units.
std::string coalescent_newick(int n, double unit, Random& random, double* height) {
    struct Lineage {
        std::string text;
        double time;
    };
    std::vector<Lineage> lineages;
    for (int i = 0; i < n; ++i) lineages.push_back({std::to_string(i + 1), 0.0});
    double t = 0.0;
    char buffer[64];
    while (lineages.size() > 1) {
        const double k = static_cast<double>(lineages.size());
        t += -std::log(1.0 - random.uniform()) / (k * (k - 1.0) / 2.0);
        const size_t a = static_cast<size_t>(random.uniform() * k);
        Lineage first = lineages[a];
        lineages.erase(lineages.begin() + static_cast<long>(a));
        const size_t b = static_cast<size_t>(random.uniform() * (k - 1.0));
        Lineage second = lineages[b];
        lineages.erase(lineages.begin() + static_cast<long>(b));
        std::string text = "(" + first.text;
        std::snprintf(buffer, sizeof buffer, ":%.9g,", (t - first.time) * unit);
        text += buffer + second.text;
        std::snprintf(buffer, sizeof buffer, ":%.9g)", (t - second.time) * unit);
        text += buffer;
        lineages.push_back({text, t});
    }
    *height = t;
    return lineages[0].text + ";";
}

}  // namespace

TEST(TimeScale, QuantilesOfTheRatioAreThoseOfItsGammaLaw) {
    // n = 2: one interval, an exponential of mean 1: quantile -ln(1 - p).
    EXPECT_NEAR(time_unit_ratio_quantile(2, 0.5), std::log(2.0), 1e-12);
    EXPECT_NEAR(time_unit_ratio_quantile(2, 0.975), -std::log(0.025), 1e-10);
    // Shape 9, scale 1/9 (n = 10) is chi-square with 18 degrees of freedom over 18: the 2.5 % and
    // 97.5 % points 8.2307 / 18 and 31.5264 / 18.
    EXPECT_NEAR(time_unit_ratio_quantile(10, 0.025), 8.2307 / 18.0, 1e-5);
    EXPECT_NEAR(time_unit_ratio_quantile(10, 0.975), 31.5264 / 18.0, 1e-5);
    // The interval of a height of 2 is that times two.
    const HeightInterval h = height_interval(10, 2.0);
    EXPECT_EQ(h.estimate, 2.0);
    EXPECT_NEAR(h.lower, 2.0 * 8.2307 / 18.0, 2e-5);
    EXPECT_NEAR(h.upper, 2.0 * 31.5264 / 18.0, 2e-5);
}

// The claim the intervals rest on: run through the preparation with the default scaling, a
// coalescent tree given in substitutions comes out as the true tree divided by a ratio of mean
// 1 and variance 1/(n-1), whatever the input's unit; the height's interval holds the true height
// in 95 % of trees. 2000 trees per n: the mean is known to +-0.0045 (n = 10), the coverage to
// +-0.5 % (one standard error).
TEST(TimeScale, PreparedCoalescentTreesMeetTheRatiosLaw) {
    for (int n : {3, 10, 60}) {
        Random random = seeded_random(static_cast<unsigned long>(100 + n));
        const int trees = 2000;
        double sum = 0.0;
        double sum_sq = 0.0;
        int covered = 0;
        for (int i = 0; i < trees; ++i) {
            double height = 0.0;
            const double unit = i % 2 == 0 ? 0.003 : 1.0;
            TreeParse parse = parse_tree(coalescent_newick(n, unit, random, &height), n);
            ASSERT_TRUE(parse.ok);
            const TreePreparation p = prepare_tree(parse.tree, true);
            const double ratio = height / static_cast<double>(p.estimated_height);
            sum += ratio;
            sum_sq += ratio * ratio;
            const HeightInterval h = height_interval(n, static_cast<double>(p.estimated_height));
            covered += h.lower <= height && height <= h.upper;
        }
        const double mean = sum / trees;
        const double variance = sum_sq / trees - mean * mean;
        const double sd_of_mean = std::sqrt(1.0 / (n - 1) / trees);
        EXPECT_NEAR(mean, 1.0, 4.0 * sd_of_mean) << "n " << n;
        EXPECT_NEAR(variance * (n - 1), 1.0, 0.15) << "n " << n;
        EXPECT_NEAR(covered / static_cast<double>(trees), 0.95, 0.02) << "n " << n;
    }
}

TEST(TimeScale, DrawsDependOnTheSeedAndTheReplicateAndHaveTheLawsMean) {
    EXPECT_EQ(time_unit_ratio_draw(10, gsl_rng_mt19937, 5, 3),
              time_unit_ratio_draw(10, gsl_rng_mt19937, 5, 3));
    EXPECT_NE(time_unit_ratio_draw(10, gsl_rng_mt19937, 5, 3),
              time_unit_ratio_draw(10, gsl_rng_mt19937, 5, 4));
    EXPECT_EQ(time_unit_ratio_draw(1, gsl_rng_mt19937, 5, 3), 1.0);
    double sum = 0.0;
    for (int r = 0; r < 4000; ++r) sum += time_unit_ratio_draw(10, gsl_rng_mt19937, 5, r);
    EXPECT_NEAR(sum / 4000.0, 1.0, 4.0 * std::sqrt(1.0 / 9.0 / 4000.0));
}

// Many genes (theta 200000, rho 2) on 10 genomes: the data alone fix theta and rho to a few
// tenths of a percent, so the intervals of theta and rho are the estimate divided by the
// ratio's 97.5 % and 2.5 % points (0.57 and 2.19 times the estimate; multiplied instead they
// would be 0.46 and 1.75 times). theta/rho, the core and the genes per genome keep their
// intervals bit for bit: the draws come from a stream of their own.
TEST(TimeScale, BootstrapDividesThetaAndRhoByEachReplicatesDraw) {
    const int n = 10;
    Random random = seeded_random(10);
    Tree tree = drawn_tree(n, random);
    const std::vector<float> S = recursion_spectrum(tree, n, 2.0f);
    std::vector<float> gfs = testsupport::poisson_counts(S, 200000.0f, 2.0f, random);
    gfs[n - 1] += 500.0f;
    FitData data;
    data.n = n;
    data.tree = &tree;
    data.gfs = gfs;
    const SearchedFit fit = fit_and_search(data, FitModel::kOnTree);
    ASSERT_TRUE(fit.estimated);
    BootstrapSetup setup = make_bootstrap_setup(data, fit.theta, fit.rho, 500.0f, gsl_rng_mt19937, 8);
    const BootstrapIntervals own = bootstrap_intervals(setup, 400);
    setup.time_scale_estimated = true;
    const BootstrapIntervals estimated = bootstrap_intervals(setup, 400);
    ASSERT_EQ(own.rows.size(), estimated.rows.size());
    for (size_t i : {0u, 1u}) {
        const BootstrapInterval& r = estimated.rows[i];
        EXPECT_EQ(r.estimate, own.rows[i].estimate) << r.name;
        EXPECT_NEAR(r.lower / r.estimate, 1.0 / time_unit_ratio_quantile(n, 0.975), 0.06) << r.name;
        EXPECT_NEAR(r.upper / r.estimate, 1.0 / time_unit_ratio_quantile(n, 0.025), 0.2) << r.name;
    }
    for (size_t i = 2; i < own.rows.size(); ++i) {
        EXPECT_EQ(estimated.rows[i].lower, own.rows[i].lower) << own.rows[i].name;
        EXPECT_EQ(estimated.rows[i].upper, own.rows[i].upper) << own.rows[i].name;
    }
}

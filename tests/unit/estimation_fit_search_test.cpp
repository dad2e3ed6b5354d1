// tests/unit/estimation_fit_search_test.cpp -- the likelihood in long double, the search for the
// likelihood's maximum after the simplex, and the bootstrap intervals on the given tree.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/bootstrap.h"
#include "estimation/core_size.h"
#include "estimation/extended_likelihood.h"
#include "estimation/fit.h"
#include "estimation/fit_search.h"
#include "parallel/thread_pool.h"
#include "test_support.h"
#include "theory/sampling_bias.h"

using namespace tavrigen;

namespace {

using testsupport::drawn_tree;
using testsupport::poisson_counts;
using testsupport::recursion_spectrum;
using testsupport::seeded_random;
using testsupport::tree_from_branches;

FitData make_data(const Tree* tree, int n, std::vector<float> gfs) {
    FitData data;
    data.n = n;
    data.tree = tree;
    data.gfs = std::move(gfs);
    return data;
}

// The best log-likelihood by brute force: the profile over rho on a dense log grid (1e-4 to 1e4,
// 2000 points), theta at its closed-form best for each rho, every value in long double. For the
// tree the spectrum is tree_spectrum_extended; under sampling bias the expectation at theta = 1,
// which the means are proportional to.
double brute_force_best(const FitData& data, FitModel model) {
    const int classes = likelihood_classes(data);
    long double observed = 0.0L;
    for (int i = 0; i < classes; ++i) observed += static_cast<long double>(data.gfs[static_cast<size_t>(i)]);
    long double best = -INFINITY;
    for (int i = 0; i <= 2000; ++i) {
        const long double rho = std::pow(10.0L, -4.0L + 8.0L * static_cast<long double>(i) / 2000.0L);
        std::vector<long double> unit(static_cast<size_t>(data.n));
        if (model == FitModel::kOnTree) {
            tree_spectrum_extended(*data.tree, rho, &unit);
            for (long double& u : unit) u /= rho;
        } else {
            const std::vector<float> D =
                sampling_bias_expectation(data.n, 1.0f, static_cast<float>(rho), 0.0f);
            unit.assign(D.begin(), D.end());
        }
        long double total = 0.0L;
        for (int k = 0; k < classes; ++k) total += unit[static_cast<size_t>(k)];
        if (!(total > 0.0L)) continue;
        const long double theta = observed / total;
        long double ll = 0.0L;
        for (int k = 0; k < classes; ++k) {
            const long double x = static_cast<long double>(data.gfs[static_cast<size_t>(k)]);
            const long double mu = theta * unit[static_cast<size_t>(k)];
            ll += (x == 0.0L ? -mu : x * std::log(mu) - mu) - std::lgamma(x + 1.0L);
        }
        if (ll > best) best = ll;
    }
    return static_cast<double>(best);
}

TEST(ExtendedSpectrum, AgreesWithTheFloatRecursionAndStaysPositiveWhereItUnderflows) {
    Random random = seeded_random(2);
    int underflows = 0;
    for (int n : {100, 12, 3}) {
        Tree tree = drawn_tree(n, random);
        for (float rho : {0.05f, 2.0f, 20.0f}) {
            const std::vector<float> single = recursion_spectrum(tree, n, rho);
            std::vector<long double> wide;
            tree_spectrum_extended(tree, static_cast<long double>(rho), &wide);
            ASSERT_EQ(wide.size(), static_cast<size_t>(n));
            for (int k = 0; k < n; ++k) {
                const double w = static_cast<double>(wide[static_cast<size_t>(k)]);
                const double s = static_cast<double>(single[static_cast<size_t>(k)]);
                EXPECT_GT(w, 0.0) << "n " << n << " rho " << rho << " class " << k + 1;
                // float's normal range: the two agree to float's digits, rounded over many terms.
                if (s > 1e-30) {
                    EXPECT_NEAR(w / s, 1.0, 1e-3) << "n " << n << " rho " << rho << " class " << k + 1;
                }
                if (s == 0.0) ++underflows;
            }
        }
    }
    // At rho 20 the classes of many of the 100 genomes are 0 in float.
    EXPECT_GT(underflows, 10);
}

TEST(ExtendedLikelihood, AClassWithoutGenesAddsItsMean) {
    const float obs[] = {0.0f, 2.0f, 3.0f};
    const long double mean[] = {0.0L, 2.0L, 0.0L};
    // class 1: mean 0, no genes: 0; class 2: 2 - 2 ln 2.
    EXPECT_NEAR(static_cast<double>(neg_log_likelihood_extended(obs, mean, 2)), 2.0 - 2.0 * std::log(2.0),
                1e-15);
    // class 3 has genes but mean 0: infinite.
    EXPECT_EQ(static_cast<double>(neg_log_likelihood_extended(obs, mean, 3)), INFINITY);
}

// The cases where the simplex alone reports a point well below the likelihood's maximum or none
// at all; each reported point must lie within 0.5 of the brute-force best, with theta and rho
// positive.
TEST(FitSearch, ReportsAPointWithinHalfALogLikelihoodOfTheBest) {
    struct Case {
        const char* what;
        int n;
        unsigned long seed;  // of the tree and the counts (theta 3000, rho 20, core 0)
        FitStatus simplex_status;
        double simplex_below;  // the simplex's point lies at least this far below the best
    };
    const Case cases[] = {
        // float's spectrum underflows at the start: 0 * log(0) in the classes of many genomes.
        {"rho 20, 100 genomes", 100, 2, FitStatus::kNotFiniteAtStart, INFINITY},
        // The simplex converges far from the maximum (theta 7304, rho 27.1: log-likelihood -333.5
        // against -8.1).
        {"local optimum, 10 genomes", 10, 1, FitStatus::kConverged, 300.0},
        // theta 9962, rho 52.4: -208.7 against -10.3.
        {"local optimum far out, 10 genomes", 10, 45, FitStatus::kConverged, 190.0},
    };
    for (const Case& c : cases) {
        Random random = seeded_random(c.seed);
        Tree tree = drawn_tree(c.n, random);
        const std::vector<float> S = recursion_spectrum(tree, c.n, 20.0f);
        const FitData data = make_data(&tree, c.n, poisson_counts(S, 3000.0f, 20.0f, random));
        const SearchedFit fit = fit_and_search(data, FitModel::kOnTree);
        const double best = brute_force_best(data, FitModel::kOnTree);
        const double reported = log_likelihood_at(data, FitModel::kOnTree, fit.rho, fit.theta);
        EXPECT_EQ(fit.simplex.status, c.simplex_status) << c.what;
        EXPECT_TRUE(fit.estimated) << c.what;
        EXPECT_TRUE(fit.replaced) << c.what;
        EXPECT_GT(fit.theta, 0.0f) << c.what;
        EXPECT_GT(fit.rho, 0.0f) << c.what;
        EXPECT_GE(reported, best - 0.5) << c.what;
        EXPECT_LE(reported, best + 0.05) << c.what;
        const double simplex =
            c.simplex_status == FitStatus::kNotFiniteAtStart
                ? -HUGE_VAL
                : log_likelihood_at(data, FitModel::kOnTree, fit.simplex.rho, fit.simplex.theta);
        EXPECT_LE(simplex, best - c.simplex_below) << c.what;
        EXPECT_NEAR(fit.rho, 20.0f, 6.0f) << c.what;
    }
}

TEST(FitSearch, CountsBeyondFloatsDigitsReachTheEdgeTheLikelihoodRisesTowards) {
    // Four equal counts of 1e9 on a balanced tree of four leaves (unit branches):
    //     0   1   2   3
    //      \ /     \ /
    //       4       5
    //        \     /
    //          6
    // The simplex ends at rho -0.5; the profile likelihood keeps rising as rho goes to 0.
    const Tree tree = tree_from_branches(
        4, {{4, 0, 1.0f}, {4, 1, 1.0f}, {5, 2, 1.0f}, {5, 3, 1.0f}, {6, 4, 1.0f}, {6, 5, 1.0f}});
    const FitData data = make_data(&tree, 4, {1e9f, 1e9f, 1e9f, 1e9f});
    const SearchedFit fit = fit_and_search(data, FitModel::kOnTree);
    EXPECT_LT(fit.simplex.rho, 0.0f);
    EXPECT_TRUE(fit.estimated);
    EXPECT_TRUE(fit.replaced);
    EXPECT_GT(fit.rho, 0.0f);
    EXPECT_GT(fit.theta, 0.0f);
    EXPECT_EQ(fit.edge, FitEdge::kRhoTowardsZero);
    EXPECT_GE(log_likelihood_at(data, FitModel::kOnTree, fit.rho, fit.theta),
              brute_force_best(data, FitModel::kOnTree) - 0.5);
}

// The profile log-likelihood at rho in long double (theta at its closed-form best), on the tree.
double profile_on_tree(const FitData& data, long double rho) {
    const int classes = likelihood_classes(data);
    std::vector<long double> unit;
    tree_spectrum_extended(*data.tree, rho, &unit);
    long double observed = 0.0L;
    long double total = 0.0L;
    for (int k = 0; k < classes; ++k) {
        observed += static_cast<long double>(data.gfs[static_cast<size_t>(k)]);
        total += unit[static_cast<size_t>(k)] / rho;
    }
    const long double theta = observed / total;
    long double ll = 0.0L;
    for (int k = 0; k < classes; ++k) {
        const long double x = static_cast<long double>(data.gfs[static_cast<size_t>(k)]);
        const long double mu = theta * unit[static_cast<size_t>(k)] / rho;
        ll += (x == 0.0L ? -mu : x * std::log(mu) - mu) - std::lgamma(x + 1.0L);
    }
    return static_cast<double>(ll);
}

// At rho = 0.1 with few genes gained (theta 20, core 1500, 10 genomes) the profile of some data
// sets rises all the way to rho = 0, often by less than the 0.5 the search needs to replace the
// simplex's point. Each of them is flagged, and only they: the profile at rho = 1e-7 within
// 1e-3 of the brute-force best (seeds 1-40 hold 9 such data sets, 5 of them kept at the simplex's point).
TEST(FitSearch, FlagsEveryLikelihoodWithoutAMaximumAtAPositiveRho) {
    int without_maximum = 0;
    int kept_by_the_simplex = 0;
    for (unsigned long seed = 1; seed <= 40; ++seed) {
        Random random = seeded_random(seed);
        Tree tree = drawn_tree(10, random);
        const std::vector<float> S = recursion_spectrum(tree, 10, 0.1f);
        std::vector<float> gfs = poisson_counts(S, 20.0f, 0.1f, random);
        gfs[9] += 1500.0f;
        const FitData data = make_data(&tree, 10, gfs);
        const SearchedFit fit = fit_and_search(data, FitModel::kOnTree);
        const double at_zero = profile_on_tree(data, 1e-7L);
        const bool no_maximum =
            at_zero >= std::max(brute_force_best(data, FitModel::kOnTree), at_zero) - 1e-3;
        EXPECT_EQ(fit.edge == FitEdge::kRhoTowardsZero, no_maximum) << "seed " << seed;
        without_maximum += no_maximum;
        kept_by_the_simplex += no_maximum && !fit.replaced;
    }
    EXPECT_GT(without_maximum, 0);
    EXPECT_GT(kept_by_the_simplex, 0);
}

TEST(FitSearch, SamplingBiasFitOfFourteenGenomes) {
    const int n = 14;
    Random random = seeded_random(14);
    const std::vector<float> D = sampling_bias_expectation(n, 800.0f, 3.0f, 0.0f);
    std::vector<float> gfs(D.size());
    for (size_t k = 0; k < D.size(); ++k)
        gfs[k] = static_cast<float>(random.poisson(static_cast<double>(D[k])));
    const FitData data = make_data(nullptr, n, gfs);
    const SearchedFit fit = fit_and_search(data, FitModel::kSamplingBias);
    EXPECT_TRUE(fit.estimated);
    EXPECT_GT(fit.rho, 0.0f);
    EXPECT_GE(log_likelihood_at(data, FitModel::kSamplingBias, fit.rho, fit.theta),
              brute_force_best(data, FitModel::kSamplingBias) - 0.5);
    EXPECT_NEAR(fit.rho, 3.0f, 1.0f);
}

TEST(FitSearch, KeepsTheSimplexPointBitForBitWhereItIsTheMaximum) {
    Random random = seeded_random(77);
    const int n = 30;
    Tree tree = drawn_tree(n, random);
    const std::vector<float> S = recursion_spectrum(tree, n, 2.0f);
    const FitData data = make_data(&tree, n, poisson_counts(S, 1000.0f, 2.0f, random));
    const FitResult simplex = fit_on_tree(data);
    const SearchedFit fit = fit_and_search(data, FitModel::kOnTree);
    EXPECT_FALSE(fit.replaced);
    EXPECT_EQ(fit.edge, FitEdge::kNone);
    EXPECT_EQ(fit.theta, simplex.theta);
    EXPECT_EQ(fit.rho, simplex.rho);
    EXPECT_EQ(fit.simplex.steps.size(), simplex.steps.size());
    EXPECT_GE(log_likelihood_at(data, FitModel::kOnTree, fit.rho, fit.theta),
              brute_force_best(data, FitModel::kOnTree) - 0.5);
}

// With threads the simplices make their next points ahead, the grid's points are made side by
// side and the grid and the first simplex share the threads: the same fit bit for bit, on a tree
// large enough for that (1200 genomes), at a loss rate where the float likelihood is not finite
// near the maximum (long double spectra, made ahead too below some 2800 genomes), and under
// sampling bias (its losses made ahead).
TEST(FitSearch, TheSameFitOnThreadsBitForBit) {
    ThreadPool pool;
    Random random = seeded_random(12);
    const int n = 1200;
    Tree tree = drawn_tree(n, random);
    struct Case {
        FitModel model;
        float rho;
    };
    for (const Case& c : {Case{FitModel::kOnTree, 2.0f}, Case{FitModel::kOnTree, 60.0f},
                          Case{FitModel::kSamplingBias, 3.0f}}) {
        const int genomes = c.model == FitModel::kOnTree ? n : 40;
        std::vector<float> gfs;
        if (c.model == FitModel::kOnTree) {
            gfs = poisson_counts(recursion_spectrum(tree, n, c.rho), 1500.0f, c.rho, random);
        } else {
            const std::vector<float> D = sampling_bias_expectation(genomes, 900.0f, c.rho, 0.0f);
            for (float d : D) gfs.push_back(static_cast<float>(random.poisson(static_cast<double>(d))));
        }
        FitData alone = make_data(c.model == FitModel::kOnTree ? &tree : nullptr, genomes, gfs);
        const SearchedFit one = fit_and_search(alone, c.model);
        for (int threads : {2, 5}) {
            FitData shared = alone;
            shared.pool = &pool;
            shared.threads = threads;
            const SearchedFit many = fit_and_search(shared, c.model);
            const std::string where = "rho " + std::to_string(c.rho) + ", threads " + std::to_string(threads);
            EXPECT_EQ(std::memcmp(&one.theta, &many.theta, sizeof(float)), 0) << where;
            EXPECT_EQ(std::memcmp(&one.rho, &many.rho, sizeof(float)), 0) << where;
            EXPECT_EQ(std::memcmp(&one.value, &many.value, sizeof(double)), 0) << where;
            EXPECT_EQ(one.simplex.steps.size(), many.simplex.steps.size()) << where;
            EXPECT_EQ(one.replaced, many.replaced) << where;
            EXPECT_EQ(one.edge, many.edge) << where;
        }
    }
}

TEST(FitSearch, NoFiniteLikelihoodAnywhereIsNotAnEstimate) {
    // All classes empty: no theta fits, and the search finds no point either.
    Random random = seeded_random(3);
    Tree tree = drawn_tree(5, random);
    for (FitModel model : {FitModel::kOnTree, FitModel::kSamplingBias}) {
        const FitData data = make_data(&tree, 5, {0.0f, 0.0f, 0.0f, 0.0f, 0.0f});
        const SearchedFit fit = fit_and_search(data, model);
        EXPECT_FALSE(fit.estimated);
        EXPECT_FALSE(fit.replaced);
    }
}

TEST(BootstrapPercentile, InterpolatesBetweenOrderStatistics) {
    const std::vector<double> v = {1.0, 2.0, 3.0, 4.0, 5.0};
    EXPECT_EQ(percentile_of_sorted(v, 0.0), 1.0);
    EXPECT_EQ(percentile_of_sorted(v, 1.0), 5.0);
    EXPECT_EQ(percentile_of_sorted(v, 0.5), 3.0);
    EXPECT_NEAR(percentile_of_sorted(v, 0.025), 1.1, 1e-12);  // position 0.1
    EXPECT_NEAR(percentile_of_sorted(v, 0.975), 4.9, 1e-12);
    EXPECT_TRUE(std::isnan(percentile_of_sorted({}, 0.5)));
}

// theta 1000, rho 2, core 1000 on a random tree of 30 genomes: the setting in which a
// parametric bootstrap measured sd 2.2 % for theta and 3.0 % for rho.
struct BootstrapFixture : testing::Test {
    void SetUp() override {
        Random random = seeded_random(30);
        tree = drawn_tree(n, random);
        const std::vector<float> S = recursion_spectrum(tree, n, 2.0f);
        std::vector<float> gfs = poisson_counts(S, 1000.0f, 2.0f, random);
        gfs[n - 1] += 1000.0f;
        data = make_data(&tree, n, gfs);
        fit = fit_and_search(data, FitModel::kOnTree);
        std::vector<float> at(n);
        SpectrumWorkspace ws;
        tree_spectrum(tree, fit.rho, ws, at.data());
        core = core_size(gfs[n - 1], at[n - 1], fit.theta, fit.rho);
    }
    const int n = 30;
    Tree tree;
    FitData data;
    SearchedFit fit;
    float core = 0.0f;
};

TEST_F(BootstrapFixture, IntervalsHoldTheEstimateAndHaveTheMeasuredWidth) {
    const BootstrapSetup setup = make_bootstrap_setup(data, fit.theta, fit.rho, core, gsl_rng_mt19937, 4);
    const BootstrapIntervals intervals = bootstrap_intervals(setup, 400);
    EXPECT_EQ(intervals.replicates, 400);
    EXPECT_EQ(intervals.failed, 0);
    ASSERT_EQ(intervals.rows.size(), 5u);
    const char* names[] = {"theta", "rho", "core", "theta_over_rho", "genes_per_genome"};
    for (size_t i = 0; i < 5; ++i) {
        const BootstrapInterval& r = intervals.rows[i];
        EXPECT_EQ(r.name, names[i]);
        EXPECT_LT(r.lower, r.upper) << r.name;
        // The core's interval need not hold its estimate (see bootstrap.h).
        if (i == 2) continue;
        EXPECT_LE(r.lower, r.estimate) << r.name;
        EXPECT_GE(r.upper, r.estimate) << r.name;
    }
    // Fewer than one dispensable gene is expected in all 30 genomes: the core is known to a
    // fraction of a gene, and its interval holds the true 1000.
    EXPECT_LE(intervals.rows[2].lower, 1000.0);
    EXPECT_GE(intervals.rows[2].upper, 1000.0);
    EXPECT_LT(intervals.rows[2].upper - intervals.rows[2].lower, 2.0);
    EXPECT_EQ(intervals.rows[0].estimate, static_cast<double>(fit.theta));
    // A 95 % interval spans about 4 standard deviations: 8.8 % of theta, 12 % of rho.
    const double theta_span =
        (intervals.rows[0].upper - intervals.rows[0].lower) / intervals.rows[0].estimate;
    const double rho_span = (intervals.rows[1].upper - intervals.rows[1].lower) / intervals.rows[1].estimate;
    EXPECT_NEAR(theta_span, 0.088, 0.03);
    EXPECT_NEAR(rho_span, 0.12, 0.04);
}

// The core's value of one replicate, the only one, so both bounds of the core's interval. The
// data: 1000 genes in all three genomes, the core 800, so m = 200 dispensable genes there.
TEST(BootstrapCoreInterval, ReplicateGivesTheCoreAtItsRatioOfDispensableGenes) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float data_in_all;  // the data's class n (core 800)
        float in_all;       // the replicate's class n
        float core;         // the replicate's core
        double expected;
    } cases[] = {
        // m* = 160, ratio 0.8, noise 1010 - 800 - 200 = 10: 1000 - 200 / 0.8 - 10 / sqrt(0.8).
        {"a lower m in the replicate", 1000.0f, 1010.0f, 850.0f, 1000.0 - 250.0 - 10.0 / std::sqrt(0.8)},
        // ratio 1: 1000 - 200 - 10, the reflection 2 * 800 - 810.
        {"the data's m again", 1000.0f, 1010.0f, 810.0f, 790.0},
        {"class n not known", 1000.0f, nan, 850.0f, 750.0},
        {"no dispensable genes in the data's class n", 800.0f, 1010.0f, 850.0f, 750.0},
        {"none in the replicate's", 1000.0f, 850.0f, 850.0f, 750.0},
    };
    for (const Case& c : cases) {
        FitData data;
        data.n = 3;
        data.gfs = {50.0f, 20.0f, c.data_in_all};
        BootstrapSetup setup;
        setup.data = &data;
        setup.theta = 10.0f;
        setup.rho = 1.0f;
        setup.core = 800.0f;
        setup.means = {5.0f, 2.0f, 1.0f};
        BootstrapEstimate e;
        e.fitted = true;
        e.theta = 10.0f;
        e.rho = 1.0f;
        e.core = c.core;
        e.in_all = c.in_all;
        const BootstrapIntervals intervals = bootstrap_intervals_from(setup, {e});
        ASSERT_EQ(intervals.rows.size(), 5u);
        EXPECT_NEAR(intervals.rows[2].lower, c.expected, 1e-9) << c.what;
        EXPECT_NEAR(intervals.rows[2].upper, c.expected, 1e-9) << c.what;
        EXPECT_EQ(intervals.rows[2].estimate, 800.0) << c.what;
    }
}

TEST_F(BootstrapFixture, ReplicatesDependOnlyOnTheSeedAndTheirNumber) {
    const BootstrapSetup setup = make_bootstrap_setup(data, fit.theta, fit.rho, core, gsl_rng_mt19937, 4);
    // Replicates run backwards give the same estimates, so any split of the work does.
    std::vector<BootstrapEstimate> backwards(20);
    for (int r = 19; r >= 0; --r) backwards[static_cast<size_t>(r)] = bootstrap_replicate(setup, r);
    const BootstrapIntervals forwards = bootstrap_intervals(setup, 20);
    const BootstrapIntervals again = bootstrap_intervals_from(setup, backwards);
    for (size_t i = 0; i < forwards.rows.size(); ++i) {
        EXPECT_EQ(forwards.rows[i].lower, again.rows[i].lower);
        EXPECT_EQ(forwards.rows[i].upper, again.rows[i].upper);
    }
    EXPECT_NE(bootstrap_spectrum(setup, 0), bootstrap_spectrum(setup, 1));
    EXPECT_NE(replicate_seed(4, 0), replicate_seed(5, 0));
    // Class n: Poisson count plus the core, as it is.
    const std::vector<float> one = bootstrap_spectrum(setup, 3);
    EXPECT_GE(one[n - 1], core - 0.5f);
}

TEST_F(BootstrapFixture, ProfileRefitFindsThePointOfTheWholeSearch) {
    const BootstrapSetup setup = make_bootstrap_setup(data, fit.theta, fit.rho, core, gsl_rng_mt19937, 9);
    for (int r = 0; r < 5; ++r) {
        const FitData replicate = make_data(&tree, n, bootstrap_spectrum(setup, r));
        const SearchedFit quick = fit_profile_from(replicate, FitModel::kOnTree, fit.rho);
        const SearchedFit whole = fit_and_search(replicate, FitModel::kOnTree);
        ASSERT_TRUE(quick.estimated);
        EXPECT_NEAR(log_likelihood_at(replicate, FitModel::kOnTree, quick.rho, quick.theta),
                    log_likelihood_at(replicate, FitModel::kOnTree, whole.rho, whole.theta), 0.01)
            << "replicate " << r;
        EXPECT_NEAR(quick.rho, whole.rho, 0.01f * whole.rho) << "replicate " << r;
    }
}

}  // namespace

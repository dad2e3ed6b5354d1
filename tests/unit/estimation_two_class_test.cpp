// tests/unit/estimation_two_class_test.cpp -- the deviance and the bootstrap p-value by hand, the
// one- and two-class fits recovering their truth from noise-free spectra, the nesting of the two
// fits, and replicates that do not depend on the order they run in.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "estimation/bootstrap.h"
#include "estimation/goodness_of_fit.h"
#include "estimation/two_class.h"
#include "test_support.h"

using namespace tavrigen;

namespace {

// The expected spectrum of the classes (theta, rho) on the tree: sum of theta * S(rho) / rho.
std::vector<float> mixture_means(const Tree& tree, const std::vector<GeneClass>& classes) {
    // Entry k stands for class k + 1, the genes found in k + 1 genomes, so the last entry is the
    // core class.
    std::vector<float> out(static_cast<size_t>(tree.leaves()), 0.0f);
    for (const GeneClass& c : classes) {
        const std::vector<double> s = unit_spectrum(tree, c.rho);
        // Each term is rounded to float before it is added, so even noise-free data match the
        // model only to about seven digits; the fits below are checked with tolerances that allow
        // for this.
        for (size_t k = 0; k < out.size(); ++k) out[k] += static_cast<float>(c.theta * s[k]);
    }
    return out;
}

// The result keeps only a pointer to the tree, so the tree must outlive it; the counts are moved
// in. include_core keeps its default, which leaves the core class out of the deviance.
FitData data_on(const Tree& tree, std::vector<float> gfs) {
    FitData d;
    d.n = tree.leaves();
    d.tree = &tree;
    d.gfs = std::move(gfs);
    return d;
}

}  // namespace

TEST(GoodnessOfFit, DevianceAndPValueByHand) {
    // Three genomes, classes 1 and 2 in the likelihood: obs (4, 0), means (2, 3):
    // 2 (4 ln 2 - 2) + 2 * 3 = 8 ln 2 + 2.
    const Tree tree = testsupport::makecaterpillar(3, 1.0f);
    FitData d = data_on(tree, {4.0f, 0.0f, 9.0f});
    EXPECT_NEAR(poisson_deviance(d, {2.0, 3.0, 1.0}), 8.0 * std::log(2.0) + 2.0, 1e-12);
    // Class 3 counts only with include_core: 9 against 1 adds 2 (9 ln 9 - 8).
    d.include_core = true;
    EXPECT_NEAR(poisson_deviance(d, {2.0, 3.0, 1.0}),
                8.0 * std::log(2.0) + 2.0 + 2.0 * (9.0 * std::log(9.0) - 8.0), 1e-12);
    EXPECT_EQ(poisson_deviance(d, {0.0, 3.0, 1.0}), std::numeric_limits<double>::infinity());
    EXPECT_EQ(poisson_deviance(data_on(tree, {2.0f, 3.0f, 0.0f}), {2.0, 3.0, 5.0}), 0.0);

    struct Case {
        double observed;
        std::vector<double> replicates;
        double p;
    };
    const Case cases[] = {
        {5.0, {1.0, 2.0, 3.0}, 0.25},      // none at least as large
        {2.0, {1.0, 2.0, 3.0}, 0.75},      // ties count
        {0.0, {0.0, 0.0, 0.0, 0.0}, 1.0},  // all tied
        // A saturated model (as many rates as classes): every deviance 0 but for rounding.
        {3e-13, {1e-13, -2e-13, 0.0}, 1.0},
        {2.0, {2.0 - 1e-12, 1.0, 3.0}, 0.75},  // within rounding below: a tie
        {2.0, {2.0 - 1e-6, 1.0, 3.0}, 0.5},    // beyond it: below
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(bootstrap_p_value(c.observed, c.replicates), c.p);
    EXPECT_TRUE(std::isnan(bootstrap_p_value(1.0, {})));
}

TEST(TwoClassFit, RecoversTheTruthFromItsOwnExpectedSpectrum) {
    Random random = testsupport::seeded_random(11);
    const Tree tree = testsupport::drawn_tree(40, random);

    const FitData one_data = data_on(tree, mixture_means(tree, {{1000.0, 2.0}}));
    // The value passed, 0.3, is far from the true rho of 2, so handing it back unchanged would
    // fail.
    const OneClassFit one = fit_one_class(one_data, 0.3);
    ASSERT_TRUE(one.estimated);
    EXPECT_NEAR(one.rho, 2.0, 2e-4);
    EXPECT_NEAR(one.theta, 1000.0, 0.1);
    EXPECT_NEAR(poisson_deviance(one_data, one.means), 0.0, 1e-6);

    const FitData mixed = data_on(tree, mixture_means(tree, {{200.0, 0.5}, {2000.0, 20.0}}));
    const OneClassFit start = fit_one_class(mixed, 1.0);
    ASSERT_TRUE(start.estimated);
    // One class must fit this mixture badly, or the recovery of two classes below would show
    // little.
    EXPECT_GT(poisson_deviance(mixed, start.means), 100.0);
    const TwoClassFit two = fit_two_classes(mixed, start);
    ASSERT_TRUE(two.estimated);
    // Ordered by rho whatever the order of the truth.
    EXPECT_NEAR(two.classes[0].rho / 20.0, 1.0, 0.01);
    EXPECT_NEAR(two.classes[0].theta / 2000.0, 1.0, 0.01);
    EXPECT_NEAR(two.classes[1].rho / 0.5, 1.0, 0.01);
    EXPECT_NEAR(two.classes[1].theta / 200.0, 1.0, 0.01);
    EXPECT_NEAR(poisson_deviance(mixed, two.means), 0.0, 1e-3);
    EXPECT_NEAR(two.core, 0.0, 0.05);
    EXPECT_GT(likelihood_ratio(start, two), 100.0);
    // With equal log-likelihoods only the penalty of 2 per parameter remains: 2 * 4 - 2 * 2 = 4.
    EXPECT_DOUBLE_EQ(akaike(-10.0, 4) - akaike(-10.0, 2), 4.0);
}

TEST(TwoClassFit, NeverBelowTheOneClassFitOnOneClassData) {
    Random random = testsupport::seeded_random(5);
    const Tree tree = testsupport::drawn_tree(15, random);
    const std::vector<float> means = mixture_means(tree, {{600.0, 3.0}});
    GslRngHandle g = testsupport::seeded_generator(3);
    // The generator is not reseeded between sets, so each set continues its stream with new
    // counts.
    for (int set = 0; set < 5; ++set) {
        std::vector<float> gfs(means.size());
        for (size_t k = 0; k < gfs.size(); ++k)
            gfs[k] = static_cast<float>(gsl_ran_poisson(g.get(), static_cast<double>(means[k])));
        const FitData d = data_on(tree, gfs);
        const OneClassFit one = fit_one_class(d, 3.0);
        ASSERT_TRUE(one.estimated);
        const TwoClassFit two = fit_two_classes(d, one);
        ASSERT_TRUE(two.estimated);
        // One class is a special case of two (equal rhos, or a theta of 0), so the best two-class
        // likelihood cannot be lower; 1e-6 leaves room for rounding in the search.
        EXPECT_GE(two.log_likelihood, one.log_likelihood - 1e-6) << "data set " << set;
        EXPECT_GE(two.classes[0].rho, two.classes[1].rho);
    }
}

TEST(GivenTreeBootstrap, ReplicatesDependOnlyOnTheirNumber) {
    Random random = testsupport::seeded_random(2);
    const Tree tree = testsupport::drawn_tree(12, random);
    const FitData d = data_on(tree, mixture_means(tree, {{300.0, 1.5}}));
    const OneClassFit one = fit_one_class(d, 1.0);
    ASSERT_TRUE(one.estimated);
    const unsigned long seed = bootstrap_stream_seed(42, BootstrapStream::kGoodnessOfFit);
    const UnitSpectrumTable table(tree);
    const GoodnessOfFitTest g = goodness_of_fit_test(d, table, one, gsl_rng_mt19937, seed, 6, 1);
    ASSERT_EQ(g.deviances.size(), 6u);
    double alone = 0.0;
    ASSERT_TRUE(goodness_of_fit_replicate(d, table, one, gsl_rng_mt19937, seed, 4, &alone));
    EXPECT_EQ(alone, g.deviances[4]);
    EXPECT_NE(g.deviances[4], g.deviances[3]);
    // The data are the model's mean: nearly every replicate fits worse.
    EXPECT_GT(g.p_value, 0.8);

    const unsigned long class_seed = bootstrap_stream_seed(42, BootstrapStream::kClassNumber);
    EXPECT_NE(class_seed, seed);
    const ClassNumberTest c = class_number_test(d, table, one, 0.0, gsl_rng_mt19937, class_seed, 3, 1);
    ASSERT_EQ(c.ratios.size(), 3u);
    ASSERT_TRUE(class_number_replicate(d, table, one, gsl_rng_mt19937, class_seed, 2, &alone));
    EXPECT_EQ(alone, c.ratios[2]);
    EXPECT_DOUBLE_EQ(c.p_value, 1.0);
}

TEST(UnitSpectrumTable, InterpolatesTheSpectrumWithinItsRounding) {
    // Between the nodes (a 32nd of the grid's step, about 0.033 on ln rho) the cubic in the
    // logarithm stays within about 1e-6 of the spectrum on every entry above 1e-8 of class 1's;
    // four nodes around the point are computed, and a point on a node is that node.
    struct Case {
        const char* what;
        int n;
        double rho;
    };
    const Case cases[] = {
        {"small rho", 12, 0.0137},
        {"moderate rho", 40, 1.731},
        {"large rho, 200 genomes", 200, 232.0},
        {"beyond the grid", 40, 2.0e4},
    };
    for (const Case& c : cases) {
        Random random = testsupport::seeded_random(static_cast<unsigned long>(c.n));
        const Tree tree = testsupport::drawn_tree(c.n, random);
        const UnitSpectrumTable table(tree);
        std::vector<double> got;
        table.shape(std::log(c.rho), &got);
        const std::vector<double> want = unit_spectrum(tree, c.rho);
        ASSERT_EQ(got.size(), want.size()) << c.what;
        for (size_t k = 0; k < want.size(); ++k) {
            if (!(want[k] > 1e-8 * want[0])) continue;
            EXPECT_NEAR(got[k] / want[k], 1.0, 2e-6) << c.what << ", class " << k + 1;
        }
        EXPECT_EQ(table.computed(), 4) << c.what;
        std::vector<double> at_node;
        table.shape(table.node_position(64), &at_node);
        EXPECT_EQ(table.computed(), 5) << c.what;
        const std::vector<double> exact =
            unit_spectrum(tree, static_cast<float>(std::exp(table.node_position(64))));
        for (size_t k = 0; k < at_node.size(); ++k) EXPECT_NEAR(at_node[k] / exact[k], 1.0, 1e-12) << c.what;
        // A bracket run off towards an end of rho, or no number at all: no genes anywhere, and no node.
        for (double u : {1e12, -1e12, std::nan("")}) {
            std::vector<double> none(3, 1.0);
            table.shape(u, &none);
            EXPECT_EQ(none, std::vector<double>(static_cast<size_t>(c.n), 0.0)) << c.what << " at " << u;
        }
        EXPECT_EQ(table.computed(), 5) << c.what;
    }
}

TEST(GivenTreeBootstrap, TheSameTestsOnAnyNumberOfThreads) {
    Random random = testsupport::seeded_random(8);
    const Tree tree = testsupport::drawn_tree(10, random);
    const FitData d = data_on(tree, mixture_means(tree, {{400.0, 2.0}, {50.0, 0.2}}));
    const UnitSpectrumTable table(tree);
    const OneClassFit one = fit_one_class(d, table, 1.0);
    ASSERT_TRUE(one.estimated);
    const unsigned long seed = bootstrap_stream_seed(7, BootstrapStream::kGoodnessOfFit);
    const GoodnessOfFitTest serial = goodness_of_fit_test(d, table, one, gsl_rng_mt19937, seed, 12, 1);
    const ClassNumberTest serial_classes = class_number_test(d, table, one, 1.0, gsl_rng_mt19937, seed, 6, 1);
    for (int threads : {2, 5}) {
        const UnitSpectrumTable fresh(tree);  // nodes computed by whichever worker comes first
        const GoodnessOfFitTest g = goodness_of_fit_test(d, fresh, one, gsl_rng_mt19937, seed, 12, threads);
        EXPECT_EQ(g.deviances, serial.deviances) << threads << " threads";
        EXPECT_EQ(g.p_value, serial.p_value) << threads << " threads";
        const ClassNumberTest c = class_number_test(d, fresh, one, 1.0, gsl_rng_mt19937, seed, 6, threads);
        EXPECT_EQ(c.ratios, serial_classes.ratios) << threads << " threads";
    }
}

TEST(TwoClassFit, WarnsWhereItCannotBeReadAsTwoClasses) {
    struct Case {
        bool estimated;
        bool at_edge;
        double core;
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {true, false, 12.0, {}},
        {true, true, 12.0, {kSlowClassAtEdgeWarning}},
        {true, false, -3.5, {kNegativeTwoClassCoreWarning}},
        {true, true, -3.5, {kSlowClassAtEdgeWarning, kNegativeTwoClassCoreWarning}},
        {false, true, -3.5, {}},  // nothing fitted, nothing to warn of
    };
    for (const Case& c : cases) {
        TwoClassFit fit;
        fit.estimated = c.estimated;
        fit.slow_class_at_edge = c.at_edge;
        fit.core = c.core;
        EXPECT_EQ(two_class_warnings(fit), c.warnings) << c.at_edge << " " << c.core;
    }
    // With the core in the likelihood (-z), 300 genes in every genome beside one class of rho 2:
    // the fit explains them by a second class that is never lost, at the search's lowest rho.
    Random random = testsupport::seeded_random(3);
    const Tree tree = testsupport::drawn_tree(20, random);
    FitData d = data_on(tree, mixture_means(tree, {{1000.0, 2.0}}));
    d.gfs.back() += 300.0f;
    d.include_core = true;
    const UnitSpectrumTable table(tree);
    const OneClassFit one = fit_one_class(d, table, 2.0);
    ASSERT_TRUE(one.estimated);
    const TwoClassFit two = fit_two_classes(d, table, one);
    ASSERT_TRUE(two.estimated);
    EXPECT_TRUE(two.slow_class_at_edge) << two.classes[1].rho;
    EXPECT_NEAR(two.classes[0].rho, 2.0, 0.01);
}

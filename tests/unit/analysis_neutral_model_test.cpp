// tests/unit/analysis_neutral_model_test.cpp -- the neutral stage's figures: how a fit ended,
// what a given core says against the data's, and the -B intervals with the height's row.
#include <cmath>
#include <vector>

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "analysis/neutral_model.h"
#include "estimation/time_scale.h"
#include "tavrigen/analysis.h"
#include "tree_fixture.h"

namespace {

using namespace tavrigen;

// A search that replaced the simplex's point counts as converged unless the simplex stopped at
// its cap: the results file says so, as the warning printed with the fit does.
TEST(NeutralModel, FitOutcomeOfTheSimplexAndTheSearch) {
    struct Case {
        FitStatus simplex;
        bool replaced;
        FitStatus expected;
    };
    const Case cases[] = {
        {FitStatus::kConverged, false, FitStatus::kConverged},
        {FitStatus::kIterationCap, false, FitStatus::kIterationCap},
        {FitStatus::kIterationCap, true, FitStatus::kIterationCap},
        {FitStatus::kStalled, false, FitStatus::kStalled},
        {FitStatus::kStalled, true, FitStatus::kConverged},
        {FitStatus::kNotFiniteAtStart, false, FitStatus::kNotFiniteAtStart},
        {FitStatus::kNotFiniteAtStart, true, FitStatus::kConverged},
    };
    for (const Case& c : cases) {
        SearchedFit fit;
        fit.simplex.status = c.simplex;
        fit.simplex.steps.resize(3);
        fit.replaced = c.replaced;
        fit.edge = FitEdge::kRhoTowardsZero;
        const FitOutcome outcome = fit_outcome(fit);
        EXPECT_EQ(outcome.status, c.expected) << static_cast<int>(c.simplex) << " replaced " << c.replaced;
        EXPECT_EQ(outcome.edge, FitEdge::kRhoTowardsZero);
        EXPECT_EQ(outcome.steps, 3u);
    }
}

// A simplex of 5 genomes that stops at its cap, its point then replaced by the wider search
// (log-likelihood -802284.55 to -94719.71): the program's results file says "iteration_cap", and
// so must the public estimate, which said "converged".
TEST(NeutralModel, PublicEstimateGivesTheResultsFilesStatusOfACappedSimplex) {
    const SampleRead read = make_sample(
        "((0:0.347508,2:0.347508):2.176079,(3:1.495542,(4:0.481655,1:0.481655):1.013887):1.028045);",
        {275578.0f, 27418.0f, 59072.0f, 27739.0f, 176274.0f}, 5);
    ASSERT_TRUE(read.ok) << read.error;
    const Estimate e = estimate_rates(read.sample);
    EXPECT_TRUE(e.search_replaced);
    EXPECT_EQ(e.simplex_steps, 100);
    EXPECT_EQ(e.fit_status, "iteration_cap");
}

// ((0:1,1:1):1,2:1) on its own time scale at rho = 300: the float spectrum of class 2 underflows
// to 0 and the float likelihood of its 2 genes is -infinity. The results file gives the finite
// log-likelihood of the long double spectra, and so must the public estimate.
TEST(NeutralModel, PublicEstimateGivesTheFiniteLogLikelihoodWhereFloatSpectraUnderflow) {
    const SampleRead read = make_sample("((0:1,1:1):1,2:1);", {5.0f, 2.0f, 1.0f}, 3, false);
    ASSERT_TRUE(read.ok) << read.error;
    const Estimate e = given_rates(read.sample, 3000.0f, 300.0f, 0.0f);
    ASSERT_EQ(e.tree_spectrum[1], 0.0f);
    EXPECT_TRUE(std::isfinite(e.log_likelihood)) << e.log_likelihood;
}

// More than 5 families apart, either way; exactly 5 is no note, nor is a core that is not a number.
TEST(NeutralModel, CoreAdviceOnlyBeyondFiveFamilies) {
    struct Case {
        float from_data;
        float given;
        CoreAdvice expected;
    };
    const Case cases[] = {
        {100.0f, 94.9f, CoreAdvice::kHigherFitsBetter},
        {100.0f, 95.0f, CoreAdvice::kNone},
        {100.0f, 100.0f, CoreAdvice::kNone},
        {100.0f, 105.0f, CoreAdvice::kNone},
        {100.0f, 105.1f, CoreAdvice::kLowerFitsBetter},
        {-20.0f, 0.0f, CoreAdvice::kLowerFitsBetter},
        {NAN, 0.0f, CoreAdvice::kNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(core_advice(c.from_data, c.given), c.expected) << c.from_data << " " << c.given;
}

// ((0:0.5,1:0.5):1,(2:1,3:1):0.5): the -B rows are those of the bootstrap itself; with the time
// scale estimated a last row gives H1 with the interval of its error, on the tree's own scale none.
TEST(NeutralModel, BootstrapIntervalsGetTheHeightRowWithAnEstimatedTimeScale) {
    const int n = 4;
    const Tree tree = treetest::unrootedtree("((0:0.5,1:0.5):1,(2:1,3:1):0.5);", n);
    FitData data;
    data.n = n;
    data.tree = &tree;
    data.gfs = {40.0f, 20.0f, 15.0f, 300.0f};
    const float theta = 60.0f, rho = 1.5f, core = 280.0f, H1 = 1.75f;
    for (const bool estimated : {false, true}) {
        const BootstrapIntervals got =
            neutral_bootstrap_intervals(data, theta, rho, core, 8, 2, estimated, H1, gsl_rng_mt19937, 5);
        BootstrapSetup setup = make_bootstrap_setup(data, theta, rho, core, gsl_rng_mt19937, 5);
        setup.time_scale_estimated = estimated;
        const BootstrapIntervals own = bootstrap_intervals(setup, 8);
        ASSERT_EQ(got.rows.size(), own.rows.size() + (estimated ? 1 : 0));
        for (size_t i = 0; i < own.rows.size(); ++i) {
            EXPECT_EQ(got.rows[i].name, own.rows[i].name);
            EXPECT_EQ(got.rows[i].lower, own.rows[i].lower) << own.rows[i].name;
            EXPECT_EQ(got.rows[i].upper, own.rows[i].upper) << own.rows[i].name;
        }
        if (!estimated) continue;
        const BootstrapInterval& h = got.rows.back();
        const HeightInterval want = height_interval(n, static_cast<double>(H1));
        EXPECT_EQ(h.name, "tree_height");
        EXPECT_EQ(h.estimate, want.estimate);
        EXPECT_EQ(h.lower, want.lower);
        EXPECT_EQ(h.upper, want.upper);
    }
}

}  // namespace

// tests/unit/estimation_fit_test.cpp -- the likelihood, the moment start point
// and the simplex fit of theta and rho, neutral and under sampling bias.
#include <math.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_vector.h>
#include <gtest/gtest.h>

#include "driver/run_output.h"
#include "estimation/fit.h"
#include "simulation/gsl_handles.h"
#include "test_support.h"
#include "theory/sampling_bias.h"
#include "tree/tree.h"

using namespace tavrigen;

namespace {

using testsupport::bias_spectrum;
using testsupport::drawn_tree;
using testsupport::poisson_counts;
using testsupport::recursion_spectrum;
using testsupport::seeded_random;

const char* const kNotFinite =
    "WARNING: likelihood is not finite at the starting point - theta and rho are not estimated\n";

// The two leaves of an unrooted tree for n = 2, joined at distance d through
// their slot 2, as remove_built_root leaves them, rooted at leaf 0; record 2
// stays detached.
Tree two_leaves(float d) {
    Tree tree(2);
    tree[0].id = 0;
    tree[1].id = 1;
    tree[0].relative[2] = &tree[1];
    tree[1].relative[2] = &tree[0];
    tree[0].length[2] = d;
    tree[1].length[2] = d;
    tree.root_at(0);
    return tree;
}

// Three leaves on one inner node (record 3), every branch of length 0.5,
// rooted at leaf 0:
//   0 --0.5-- 3 --0.5-- 1
//             |
//            0.5
//             |
//             2
Tree star3() {
    Tree tree(3);
    for (int i = 0; i < 5; ++i) tree[i].id = i;
    for (int i = 0; i < 3; ++i) {
        tree[i].relative[2] = &tree[3];
        tree[i].length[2] = 0.5f;
        tree[3].relative[i] = &tree[i];
        tree[3].length[i] = 0.5f;
    }
    tree.root_at(0);
    return tree;
}

FitData make_data(const Tree* tree, int n, std::vector<float> gfs, bool include_core = false) {
    FitData data;
    data.n = n;
    data.tree = tree;
    data.gfs = std::move(gfs);
    data.include_core = include_core;
    return data;
}

double objective_at(Objective f, const FitData& data, double rho, double theta) {
    GslVectorHandle x(gsl_vector_alloc(2));
    gsl_vector_set(x.get(), 0, rho);
    gsl_vector_set(x.get(), 1, theta);
    FitContext context;
    context.data = &data;
    return f(x.get(), &context);
}

// One fit and the text the program prints for it.
struct FitRun {
    float theta;
    float rho;
    FitStatus status;
    std::string out;
};
FitRun run_fit(FitResult (*fit)(const FitData&), const FitData& data) {
    const FitResult result = fit(data);
    testing::internal::CaptureStdout();
    print_fit(result);
    return {result.theta, result.rho, result.status, testing::internal::GetCapturedStdout()};
}

gsl_error_handler_t* current_gsl_handler() {
    gsl_error_handler_t* h = gsl_set_error_handler(nullptr);
    gsl_set_error_handler(h);
    return h;
}

// A converged fit ends with the convergence line and one progress line:
// counter right-aligned in five columns, rho and theta in %10.3e. The line
// must read back and print again to the same text.
void expect_converged_ending(const std::string& out) {
    EXPECT_EQ(out.find("WARNING"), std::string::npos) << out;
    ASSERT_GE(out.size(), 2u);
    ASSERT_EQ(out.back(), '\n') << out;
    const size_t last_start = out.rfind('\n', out.size() - 2) + 1;
    const std::string last = out.substr(last_start);
    const size_t prev_start = last_start >= 2 ? out.rfind('\n', last_start - 2) + 1 : 0;
    EXPECT_EQ(out.substr(prev_start, last_start - prev_start), "converged to minimum at\n") << out;

    size_t iter = 0;
    double rho = 0.0, theta = 0.0, f = 0.0, size = 0.0;
    ASSERT_EQ(std::sscanf(last.c_str(), "%zu %lf %lf f() = %lf size = %lf", &iter, &rho, &theta, &f, &size),
              5)
        << last;
    char again[256];
    std::snprintf(again, sizeof again, "%5zu %10.3e %10.3e f() = %7.3f size = %.3f\n", iter, rho, theta, f,
                  size);
    EXPECT_EQ(last, again);
    EXPECT_LE(size, 0.1);
    EXPECT_LE(iter, 100u);
}

TEST(NegLogLikelihood, PoissonTermsOverTheFirstCountClasses) {
    // mu = (shape * theta) / rho = (2, 1); the third class is beyond count.
    // term 1: 2 - ln(2) * 2 = 0.6137056; term 2: 1 - ln(1) * 0 = 1.
    const float obs[] = {2.0f, 0.0f, 5.0f};
    const float shape[] = {1.0f, 0.5f, 4.0f};
    EXPECT_NEAR(neg_log_likelihood(obs, shape, 2, 4.0f, 2.0f), 1.6137056, 1e-6);
    EXPECT_NEAR(neg_log_likelihood(obs, shape, 3, 4.0f, 2.0f), 1.6137056 + (8.0 - std::log(8.0) * 5.0), 1e-5);
    EXPECT_EQ(neg_log_likelihood(obs, shape, 0, 4.0f, 2.0f), 0.0);
}

TEST(NegLogLikelihood, ZeroMeanIsInfiniteWithGenesAndNanWithout) {
    const float shape[] = {0.0f};
    const float some[] = {3.0f};
    const float none[] = {0.0f};
    EXPECT_EQ(neg_log_likelihood(some, shape, 1, 10.0f, 1.0f), INFINITY);
    EXPECT_TRUE(std::isnan(neg_log_likelihood(none, shape, 1, 10.0f, 1.0f)));
}

TEST(MomentStart, EstimatesAndClamps) {
    struct Case {
        const char* what;
        std::vector<float> gfs;
        float rho0;
        float theta0;
    };
    // n = 3: M = G1/3 + 2 G2/3 + G3, D = (G1 + G2)/3.
    const Case cases[] = {
        // M = 1300, D = 300: rho0 = 0.3, theta0 = 0.3 * 300 + 300 = 390.
        {"ordinary", {600.0f, 300.0f, 900.0f}, 300.0f / 1000.0f, 390.0f},
        // The core class enters M only: M = 400, D = 300, rho0 = 3, theta0 = 1200.
        {"core class moves the start", {600.0f, 300.0f, 0.0f}, 3.0f, 1200.0f},
        // M = D: rho0 infinite.
        {"all genes in class 1", {10.0f, 0.0f, 0.0f}, 20.0f, 10000.0f},
        // M - D = 1/3: rho0 about 1000, theta0 about 334000.
        {"upper clamps", {1000.0f, 1.0f, 0.0f}, 20.0f, 10000.0f},
        // D = 0: rho0 = theta0 = 0.
        {"all genes in class n", {0.0f, 0.0f, 7.0f}, 0.1f, 50.0f},
        // M = 13, D = 3: rho0 = 0.3, theta0 = 3.9, raised to 50.
        {"lower theta clamp", {6.0f, 3.0f, 9.0f}, 3.0f / 10.0f, 50.0f},
    };
    const Tree tree = star3();
    for (const Case& c : cases) {
        const FitData data = make_data(&tree, 3, c.gfs);
        float theta0 = -1.0f;
        float rho0 = -1.0f;
        moment_start(data, &theta0, &rho0);
        EXPECT_FLOAT_EQ(rho0, c.rho0) << c.what;
        EXPECT_FLOAT_EQ(theta0, c.theta0) << c.what;
    }
}

TEST(MomentStart, AllZeroSpectrumGivesNan) {
    const Tree tree = star3();
    const FitData data = make_data(&tree, 3, {0.0f, 0.0f, 0.0f});
    float theta0 = 0.0f;
    float rho0 = 0.0f;
    moment_start(data, &theta0, &rho0);
    EXPECT_TRUE(std::isnan(theta0));
    EXPECT_TRUE(std::isnan(rho0));
}

TEST(Objective, CoreClassEntersOnlyWithZ) {
    Tree tree = star3();
    const std::vector<float> S = recursion_spectrum(tree, 3, 2.0f);
    FitData data = make_data(&tree, 3, {600.0f, 300.0f, 900.0f});
    const float mu3 = (S[2] * 500.0f) / 2.0f;
    const double core_term = static_cast<double>(mu3 - logf(mu3) * 900.0f);

    const double without_core = objective_at(objective_on_tree, data, 2.0, 500.0);
    EXPECT_EQ(without_core, neg_log_likelihood(data.gfs.data(), S.data(), 2, 500.0f, 2.0f));
    data.gfs[2] = 5.0f;  // class n does not change the objective without -z
    EXPECT_EQ(objective_at(objective_on_tree, data, 2.0, 500.0), without_core);
    data.gfs[2] = 900.0f;
    data.include_core = true;
    const double with_core = objective_at(objective_on_tree, data, 2.0, 500.0);
    EXPECT_NEAR(with_core - without_core, core_term, 1e-6 * std::fabs(core_term));
}

TEST(Objective, SamplingBiasMeansAreTheBiasedCountsThemselves) {
    // biased_spectrum gives absolute counts, so the terms are D - ln(D) * obs
    // with no further theta/rho factor.
    const int n = 4;
    const std::vector<float> D = bias_spectrum(n, 300.0f, 2.5f);
    const std::vector<float> obs = {120.0f, 40.0f, 25.0f, 400.0f};
    const FitData data = make_data(nullptr, n, obs);  // the bias objective reads no tree
    double expected = 0.0;
    for (int i = 0; i < n - 1; ++i) expected = expected + static_cast<double>(D[i] - logf(D[i]) * obs[i]);
    EXPECT_EQ(objective_at(objective_sampling_bias, data, 2.5, 300.0), expected);
}

// The expectation through the kept loss is the one made afresh, on a first visit, a return while
// rho is kept, and a return after more rhos than are kept have pushed it out; theta changes
// nothing kept. n = 30 takes the chain over 9970 epochs.
TEST(Objective, KeptExtensionLossGivesTheExpectationMadeAfresh) {
    const int n = 30;
    const FitData data = make_data(nullptr, n, std::vector<float>(n, 5.0f));
    FitContext context(data);
    std::vector<float> rhos = {2.5f, 2.5f, 0.7f, 2.5f};
    for (size_t i = 0; i <= KeptExtensionLoss::kKept; ++i) rhos.push_back(10.0f + static_cast<float>(i));
    rhos.push_back(2.5f);
    rhos.push_back(0.7f);
    float theta = 100.0f;
    for (const float rho : rhos) {
        theta += 37.0f;
        EXPECT_EQ(bias_expectation_at(context, theta, rho), sampling_bias_expectation(n, theta, rho, 0.0f))
            << rho;
        ASSERT_LE(context.extension.rho.size(), KeptExtensionLoss::kKept);
    }
}

TEST(FitOnTree, RecoversThetaAndRhoFromExpectedCounts) {
    // theta 1000, rho 2 on a random 30-leaf tree; the data are the expected
    // counts theta/rho * S themselves (core class included, unused without -z).
    Random random = seeded_random(20240611);
    const int n = 30;
    Tree tree = drawn_tree(n, random);
    // Tree spectrum per unit of theta/rho, as the objective computes it.
    const std::vector<float> S = recursion_spectrum(tree, n, 2.0f);
    std::vector<float> gfs(n);
    for (int k = 0; k < n; ++k) gfs[k] = (S[k] * 1000.0f) / 2.0f;
    const FitData data = make_data(&tree, n, gfs);

    gsl_error_handler_t* before = current_gsl_handler();
    const auto [theta, rho, status, out] = run_fit(fit_on_tree, data);
    EXPECT_NEAR(theta, 1000.0f, 5.0f);
    EXPECT_NEAR(rho, 2.0f, 0.02f);
    EXPECT_EQ(status, FitStatus::kConverged);
    expect_converged_ending(out);
    EXPECT_EQ(current_gsl_handler(), before);
}

TEST(FitOnTree, RecoversThetaAndRhoFromPoissonCounts) {
    Random random = seeded_random(77);
    const int n = 30;
    Tree tree = drawn_tree(n, random);
    const std::vector<float> S = recursion_spectrum(tree, n, 2.0f);
    const FitData data = make_data(&tree, n, poisson_counts(S, 1000.0f, 2.0f, random), true);

    const auto [theta, rho, status, out] = run_fit(fit_on_tree, data);
    EXPECT_NEAR(theta, 1000.0f, 100.0f);
    EXPECT_NEAR(rho, 2.0f, 0.2f);
    EXPECT_EQ(status, FitStatus::kConverged);
    expect_converged_ending(out);
}

TEST(FitOnTree, NotFiniteStartIsReportedAndReturned) {
    // An all-zero spectrum: the start point and the objective are NaN.
    const Tree tree = star3();
    const FitData data = make_data(&tree, 3, {0.0f, 0.0f, 0.0f});
    gsl_error_handler_t* before = current_gsl_handler();
    const auto [theta, rho, status, out] = run_fit(fit_on_tree, data);
    EXPECT_EQ(status, FitStatus::kNotFiniteAtStart);
    EXPECT_EQ(out, kNotFinite);
    EXPECT_TRUE(std::isnan(theta));
    EXPECT_TRUE(std::isnan(rho));
    EXPECT_EQ(current_gsl_handler(), before);
}

TEST(FitOnTree, ClassWithoutTreeWeightStopsTheFitAtTheStart) {
    // Two leaves at distance d, GFS (20, 1) with -z: M = 11, D = 10, so the
    // start is rho0 = 10, theta0 = 110. Class 2 has tree weight
    // e = expf(-rho * d / 2), which is 0 in float once rho * d / 2 > 104.
    //  d = 40: e = 0 already at the start (objective +inf);
    //  d = 20: e = expf(-100) > 0 at the start, but the first simplex
    //          corner (rho 11) has expf(-110) = 0, so setting the simplex fails.
    for (float d : {40.0f, 20.0f}) {
        const Tree tree = two_leaves(d);
        const FitData data = make_data(&tree, 2, {20.0f, 1.0f}, true);
        EXPECT_EQ(std::isfinite(objective_at(objective_on_tree, data, 10.0, 110.0)), d == 20.0f)
            << "d = " << d;
        EXPECT_EQ(objective_at(objective_on_tree, data, 11.0, 110.0), INFINITY) << "d = " << d;
        gsl_error_handler_t* before = current_gsl_handler();
        const auto [theta, rho, status, out] = run_fit(fit_on_tree, data);
        EXPECT_EQ(status, FitStatus::kNotFiniteAtStart) << "d = " << d;
        EXPECT_EQ(out, kNotFinite) << "d = " << d;
        EXPECT_EQ(theta, 110.0f) << "d = " << d;
        EXPECT_EQ(rho, 10.0f) << "d = " << d;
        EXPECT_EQ(current_gsl_handler(), before) << "d = " << d;
    }
}

// Falls without bound towards larger rho and theta: the simplex only grows.
double downhill(const gsl_vector* x, void*) { return -(gsl_vector_get(x, 0) + gsl_vector_get(x, 1)); }
FitResult fit_downhill(const FitData& data) { return fit_with_objective(data, downhill); }

TEST(FitWithObjective, StopsAfterOneHundredIterationsWithTheWarning) {
    // 100 progress lines numbered 1..100, no convergence line, then the
    // warning with the last size and the best point rounded to float, which
    // is also what the fit returns.
    const Tree tree = star3();
    const FitData data = make_data(&tree, 3, {600.0f, 300.0f, 900.0f});
    const auto [theta, rho, status, out] = run_fit(fit_downhill, data);
    EXPECT_EQ(status, FitStatus::kIterationCap);

    std::istringstream lines(out);
    std::string line;
    std::string last_progress;
    for (size_t i = 1; i <= 100; ++i) {
        ASSERT_TRUE(std::getline(lines, line)) << out;
        size_t iter = 0;
        double x0 = 0.0, x1 = 0.0, f = 0.0, size = 0.0;
        ASSERT_EQ(std::sscanf(line.c_str(), "%zu %lf %lf f() = %lf size = %lf", &iter, &x0, &x1, &f, &size),
                  5)
            << line;
        EXPECT_EQ(iter, i) << line;
        char again[256];
        std::snprintf(again, sizeof again, "%5zu", i);
        EXPECT_EQ(line.substr(0, 5), again);
        last_progress = line;
    }
    char best[64];
    std::snprintf(best, sizeof best, "%10.3e %10.3e", static_cast<double>(rho), static_cast<double>(theta));
    EXPECT_NE(last_progress.find(best), std::string::npos) << last_progress << " vs " << best;

    ASSERT_TRUE(std::getline(lines, line)) << out;
    double size = 0.0;
    ASSERT_EQ(std::sscanf(line.c_str(), "WARNING: minimizer did not converge: \t size: %lf", &size), 1)
        << line;
    char expected[512];
    std::snprintf(expected, sizeof expected,
                  "WARNING: minimizer did not converge: \t size: %.2f \t\t theta: %.2f \t\t rho: %.2f", size,
                  static_cast<double>(theta), static_cast<double>(rho));
    EXPECT_EQ(line, expected);
    EXPECT_FALSE(std::getline(lines, line)) << out;
    EXPECT_EQ(out.find("converged to minimum at"), std::string::npos);
}

TEST(FitSamplingBias, RecoversThetaAndRhoFromTheBiasedSpectrum) {
    const int n = 8;
    const std::vector<float> gfs = bias_spectrum(n, 800.0f, 3.0f);
    const FitData data = make_data(nullptr, n, gfs);
    const auto [theta, rho, status, out] = run_fit(fit_sampling_bias, data);
    EXPECT_NEAR(theta, 800.0f, 8.0f);
    EXPECT_NEAR(rho, 3.0f, 0.03f);
    EXPECT_EQ(status, FitStatus::kConverged);
    expect_converged_ending(out);
}

TEST(FitSamplingBias, NotFiniteStartIsReportedAndReturned) {
    const FitData data = make_data(nullptr, 4, {0.0f, 0.0f, 0.0f, 0.0f});
    const auto [theta, rho, status, out] = run_fit(fit_sampling_bias, data);
    EXPECT_EQ(status, FitStatus::kNotFiniteAtStart);
    EXPECT_EQ(out, kNotFinite);
    EXPECT_TRUE(std::isnan(theta));
    EXPECT_TRUE(std::isnan(rho));
}

}  // namespace

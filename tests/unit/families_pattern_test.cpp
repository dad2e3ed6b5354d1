// tests/unit/families_pattern_test.cpp -- the presence patterns' intensities against the spectrum
// given the tree, a drawn tree worked by hand, the draws given a size, the single-gain score and
// the fit to the patterns.
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <gsl/gsl_randist.h>
#include <gtest/gtest.h>

#include "analysis/family_analysis.h"
#include "estimation/bootstrap.h"
#include "families/gain_tree.h"
#include "families/pattern_fit.h"
#include "families/pattern_intensity.h"
#include "families/pattern_sampler.h"
#include "simulation/gsl_handles.h"
#include "spectrum/extended_spectrum.h"
#include "spectrum/tree_conditional.h"
#include "tree_fixture.h"

namespace {

using namespace tavrigen;

// A random rooted binary tree of n leaves (labels 0..n-1 in a random order of the text), lengths
// exponential, some zero, some long, in 64ths: every distance from a leaf is then exact in float,
// so the recursions rooted at leaf 0 (which take a branch's length as a difference of two such
// distances) see the lengths the tree has.
std::string random_tree(int n, std::mt19937_64& gen) {
    std::vector<std::string> parts;
    for (int i = 0; i < n; ++i) parts.push_back(std::to_string(i));
    std::shuffle(parts.begin(), parts.end(), gen);
    std::uniform_int_distribution<int> shape(0, 9);
    auto length = [&]() {
        std::exponential_distribution<double> expo(1.0);
        double x = expo(gen);
        const int s = shape(gen);
        if (s == 0) x = 0.0;
        if (s == 1) x *= 8.0;
        x = std::round(x * 64.0) / 64.0;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.12g", x);
        return std::string(buf);
    };
    return treetest::joined_at_random(std::move(parts), gen, length);
}

// Every non-empty leaf set of n leaves as leaf records.
std::vector<std::vector<int>> all_leaf_sets(int n) {
    std::vector<std::vector<int>> out;
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
        std::vector<int> s;
        for (int i = 0; i < n; ++i)
            if (mask & (1u << i)) s.push_back(i);
        out.push_back(s);
    }
    return out;
}

// The intensities of all patterns of k leaves add up to the spectrum given the tree in class k
// (per unit of theta: the spectrum's entry over rho), whatever the root: to 1e-12 of the long
// double recursion, and of the float one within its rounding.
TEST(FamilyPatterns, IntensitiesOfEachSizeSumToTheSpectrumGivenTheTree) {
    std::mt19937_64 gen(29);
    double worst = 0.0;
    for (int trial = 0; trial < 60; ++trial) {
        const int n = 2 + trial % 9;
        Tree tree = treetest::unrootedtree(random_tree(n, gen), n);
        const GainTree gain = make_gain_tree(tree);
        for (const double rho : {0.05, 1.0, 6.0}) {
            const PatternRates rates = pattern_rates(gain, rho);
            std::vector<double> by_size(static_cast<size_t>(n), 0.0);
            double total = 0.0;
            for (const std::vector<int>& s : all_leaf_sets(n)) {
                const double x = std::exp(log_pattern_intensity(rates, family_span(gain, s)));
                by_size[s.size() - 1] += x;
                total += x;
            }
            std::vector<long double> extended;
            tree.root_at(0);
            tree_spectrum_extended(tree, static_cast<long double>(rho), &extended);
            SpectrumWorkspace ws;
            std::vector<float> single(static_cast<size_t>(n));
            tree_spectrum(tree, static_cast<float>(rho), ws, single.data());
            for (int k = 1; k <= n; ++k) {
                const double want = static_cast<double>(extended[static_cast<size_t>(k - 1)]) / rho;
                const double got = by_size[static_cast<size_t>(k - 1)];
                if (want > 1e-300) worst = std::max(worst, std::fabs(got - want) / want);
                const double in_float = static_cast<double>(single[static_cast<size_t>(k - 1)]) / rho;
                EXPECT_NEAR(got, in_float, 1e-5 * (1.0 + n) * std::max(want, 1e-30) + 1e-30);
            }
            EXPECT_NEAR(total, rates.total, 1e-10 * rates.total);
            EXPECT_NEAR(std::exp(log_pattern_intensity(rates, family_span(gain, all_leaf_sets(n).back()))),
                        all_genomes_intensity(gain, rates), 1e-12);
        }
    }
    EXPECT_LE(worst, 1e-12);
    std::printf("largest relative difference from the long double spectrum: %.3g\n", worst);
}

// On larger trees the classes whose patterns can be listed: one genome, two, all but one, all.
TEST(FamilyPatterns, IntensitiesOfTheListableClassesSumToTheSpectrumOnLargerTrees) {
    std::mt19937_64 gen(31);
    for (const int n : {40, 120}) {
        Tree tree = treetest::unrootedtree(random_tree(n, gen), n);
        const GainTree gain = make_gain_tree(tree);
        const double rho = 0.7;
        const PatternRates rates = pattern_rates(gain, rho);
        std::vector<long double> extended;
        tree.root_at(0);
        tree_spectrum_extended(tree, static_cast<long double>(rho), &extended);
        std::vector<int> scratch;
        const auto intensity = [&](const std::vector<int>& s) {
            return std::exp(log_pattern_intensity(rates, family_span(gain, s, &scratch)));
        };
        std::vector<int> all(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) all[static_cast<size_t>(i)] = i;
        double one = 0.0, two = 0.0, all_but_one = 0.0;
        for (int i = 0; i < n; ++i) {
            one += intensity({i});
            for (int j = i + 1; j < n; ++j) two += intensity({i, j});
            std::vector<int> rest = all;
            rest.erase(rest.begin() + i);
            all_but_one += intensity(rest);
        }
        const auto want = [&](int k) {
            return static_cast<double>(extended[static_cast<size_t>(k - 1)]) / rho;
        };
        EXPECT_NEAR(one, want(1), 1e-10 * want(1)) << n;
        EXPECT_NEAR(two, want(2), 1e-10 * want(2)) << n;
        EXPECT_NEAR(all_but_one, want(n - 1), 1e-10 * want(n - 1) + 1e-300) << n;
        EXPECT_NEAR(intensity(all), want(n), 1e-10 * want(n) + 1e-300) << n;
    }
}

// The tree as read, its root between the cherry and leaf 2:
//
//        root
//       /    \      rho = 1, e(L) = exp(-L/2)
//    A /1     \2
//     / \      2
//   1/   \1
//   0     1
//
// Pattern {0,1}: survives both cherry branches (e^-1 = 0.367879) after a gain on A's branch
// (w_A = 1 - e^-0.5 = 0.393469) or at the root (1/rho, then survives A's branch, 0.606531, and
// is lost towards 2, 1 - e^-1 = 0.632121: 0.383401). Intensity 0.367879 (0.393469 + 0.383401)
// = 0.285794; the gain is on A's branch with 0.393469 / 0.776870 = 0.506480.
TEST(FamilyPatterns, ACherryWorkedByHand) {
    Tree tree = treetest::unrootedtree("((0:1,1:1):1,2:2)", 3);
    const GainTree gain = make_gain_tree(tree);
    ASSERT_EQ(gain.node_count(), 5);
    EXPECT_EQ(gain.parent, (std::vector<int>{-1, 0, 1, 1, 0}));
    EXPECT_DOUBLE_EQ(gain.length[1], 1.0);
    EXPECT_DOUBLE_EQ(gain.length[4], 2.0);
    const PatternRates rates = pattern_rates(gain, 1.0);
    const FamilySpan cherry = family_span(gain, {0, 1});
    EXPECT_EQ(cherry.ancestor, 1);
    EXPECT_DOUBLE_EQ(cherry.spanned_length, 2.0);
    EXPECT_TRUE(cherry.hanging.empty());
    EXPECT_NEAR(std::exp(log_pattern_intensity(rates, cherry)), 0.285794, 2e-6);
    const std::vector<OriginProbability> o = origin_probabilities(gain, rates, cherry);
    ASSERT_EQ(o.size(), 2u);
    EXPECT_EQ(o[0].node, 1);
    EXPECT_NEAR(o[0].probability, 0.506480, 2e-6);
    EXPECT_EQ(o[1].node, 0);
    EXPECT_NEAR(o[0].probability + o[1].probability, 1.0, 1e-15);
    // {0, 2} spans the whole tree and leaf 1 hangs off it.
    const FamilySpan apart = family_span(gain, {2, 0});
    EXPECT_EQ(apart.ancestor, 0);
    EXPECT_DOUBLE_EQ(apart.spanned_length, 4.0);
    EXPECT_EQ(apart.hanging, (std::vector<int>{3}));
}

// Patterns drawn given their size come as often as their share of the size's intensity.
TEST(FamilyPatterns, DrawsGivenTheSizeFollowTheIntensities) {
    Tree tree = treetest::unrootedtree("(((0:0.3,1:0.2):0.5,2:1.1):0.4,(3:0.6,4:0.9):0.2)", 5);
    const GainTree gain = make_gain_tree(tree);
    const double rho = 1.7;
    const PatternRates rates = pattern_rates(gain, rho);
    const PatternSampler sampler(gain, rho);
    ASSERT_TRUE(sampler.ok());
    GslRngHandle rng(gsl_rng_alloc(gsl_rng_mt19937));
    gsl_rng_set(rng.get(), 7);
    for (const int k : {1, 2, 3, 4}) {
        std::map<std::vector<int>, double> share;
        double sum = 0.0;
        for (const std::vector<int>& s : all_leaf_sets(5))
            if (static_cast<int>(s.size()) == k) {
                share[s] = std::exp(log_pattern_intensity(rates, family_span(gain, s)));
                sum += share[s];
            }
        EXPECT_NEAR(static_cast<double>(sampler.size_intensity(k)), sum, 1e-12 * sum);
        const std::vector<long double> origins = sampler.origin_cumulative(k);
        // Each draw's span is the pattern's: identify it by its intensity.
        const int draws = 20000;
        std::map<std::vector<int>, int> seen;
        for (int d = 0; d < draws; ++d) {
            const FamilySpan s = sampler.draw(k, origins, rng.get());
            const double x = std::exp(log_pattern_intensity(rates, s));
            for (auto& [pattern, value] : share)
                if (std::fabs(value - x) <= 1e-12 * value) {
                    ++seen[pattern];
                    break;
                }
        }
        int matched = 0;
        for (auto& [pattern, value] : share) {
            const double expected = draws * value / sum;
            EXPECT_NEAR(seen[pattern], expected, 5.0 * std::sqrt(expected) + 1.0) << "k " << k;
            matched += seen[pattern];
        }
        EXPECT_EQ(matched, draws);
    }
}

// On a tree of two clades a family in one genome of each is far less likely than a cherry: its
// score is small, the cherry's is not; the family of all genomes scores 1.
TEST(FamilyPatterns, SingleGainScoreFlagsAFamilyInTwoDistantClades) {
    Tree tree = treetest::unrootedtree(
        "(((0:0.1,1:0.1):0.1,(2:0.1,3:0.1):0.1):2,((4:0.1,5:0.1):0.1,(6:0.1,7:0.1):0.1):2)", 8);
    const GainTree gain = make_gain_tree(tree);
    std::vector<FamilySpan> spans = {family_span(gain, {0, 1}), family_span(gain, {0, 7}),
                                     family_span(gain, {0, 1, 2, 3, 4, 5, 6, 7})};
    const SingleGainScores s = single_gain_scores(gain, {{100.0, 1.0}}, spans, 999, gsl_rng_mt19937, 5);
    ASSERT_TRUE(s.computed);
    EXPECT_GT(s.p[0], 0.3);
    EXPECT_LT(s.p[1], 0.02);
    EXPECT_EQ(s.p[2], 1.0);
    // The same seed gives the same scores, on any number of threads.
    EXPECT_EQ(single_gain_scores(gain, {{100.0, 1.0}}, spans, 999, gsl_rng_mt19937, 5).p, s.p);
    EXPECT_EQ(single_gain_scores(gain, {{100.0, 1.0}}, spans, 999, gsl_rng_mt19937, 5, 3).p, s.p);
}

// Families simulated on a tree (Poisson counts per size, patterns drawn given the size): the fit
// to the patterns finds theta and rho within its intervals, and its maximum is one.
TEST(FamilyPatterns, FitToThePatternsRecoversTheRates) {
    std::mt19937_64 gen(3);
    Tree tree = treetest::unrootedtree(random_tree(12, gen), 12);
    const GainTree gain = make_gain_tree(tree);
    const double theta = 400.0;
    const double rho = 1.3;
    const PatternSampler sampler(gain, rho);
    GslRngHandle rng(gsl_rng_alloc(gsl_rng_mt19937));
    gsl_rng_set(rng.get(), 11);
    std::vector<FamilySpan> spans;
    for (int k = 1; k <= 12; ++k) {
        const unsigned count =
            gsl_ran_poisson(rng.get(), theta * static_cast<double>(sampler.size_intensity(k)));
        const std::vector<long double> origins = sampler.origin_cumulative(k);
        for (unsigned i = 0; i < count; ++i) spans.push_back(sampler.draw(k, origins, rng.get()));
    }
    const PatternFitData data = pattern_fit_data(gain, spans, false, false);
    const PatternFit fit = fit_patterns_one_class(data, 0.2);
    ASSERT_TRUE(fit.fitted);
    const PatternClass& c = fit.classes[0];
    EXPECT_LT(c.rho_interval.lower, rho);
    EXPECT_GT(c.rho_interval.upper, rho);
    EXPECT_LT(c.theta_interval.lower, theta);
    EXPECT_GT(c.theta_interval.upper, theta);
    EXPECT_NEAR(fit.log_likelihood, pattern_log_likelihood(data, fit.classes), 1e-6);
    for (const double f : {0.99, 1.01}) {
        std::vector<PatternClass> near = fit.classes;
        near[0].rho *= f;
        EXPECT_LT(pattern_log_likelihood(data, near), fit.log_likelihood);
    }
}

}  // namespace

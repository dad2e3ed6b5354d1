// tests/unit/spectrum_stretched_layout_test.cpp -- tree_spectrum, which keeps every distribution
// (and on deep trees makes them twice, in stretches), against the step-by-step recursion over
// per-node arrays, bit for bit, on many random trees.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

#include "simulation/random.h"
#include "simulation/random_tree.h"
#include "spectrum/tree_conditional.h"
#include "tree/tree.h"

namespace {

using tavrigen::Node;
using tavrigen::Random;
using tavrigen::SpectrumWorkspace;
using tavrigen::Tree;

// The steps one by one over per-node arrays: the recursion before the flat one.
std::vector<float> stepwise_spectrum(const Tree& tree, float rho) {
    SpectrumWorkspace ws;
    const int n = tree.leaves();
    std::vector<float> out(static_cast<size_t>(n));
    ws.attach(tree);
    tavrigen::init_spectrum_arrays(&tree[0], n, ws);
    tavrigen::compute_side_distributions(&tree[0], n, rho, ws);
    tavrigen::spectrum_from_sides(&tree[0], n, out.data(), rho, ws);
    return out;
}

void expect_same_bits(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) {
        uint32_t x, y;
        std::memcpy(&x, &a[k], 4);
        std::memcpy(&y, &b[k], 4);
        ASSERT_EQ(x, y) << what << ": class " << k + 1 << " " << a[k] << " vs " << b[k];
    }
}

TEST(TreeSpectrumLayouts, MatchesTheStepsOnRandomTrees) {
    Random random(gsl_rng_mt19937, 20261222);
    std::vector<Node*> work;
    SpectrumWorkspace reused;     // kept across trees of many sizes, as the simulations keep it
    SpectrumWorkspace stretches;  // made twice from saved stacks, even for small trees
    stretches.keep_all_entries = 0.0;
    const float rhos[] = {0.0f, 0.3f, 1.7f, 25.0f, 1e-7f};
    for (int t = 0; t < 300; ++t) {
        const int n = 2 + t % 97;
        Tree tree(n);
        tavrigen::draw_coalescent_tree(tree, work, random);
        const float rho = rhos[t % 5];
        std::vector<float> fast(static_cast<size_t>(n)), twice(static_cast<size_t>(n));
        tavrigen::tree_spectrum(tree, rho, reused, fast.data());
        tavrigen::tree_spectrum(tree, rho, stretches, twice.data());
        const std::vector<float> steps = stepwise_spectrum(tree, rho);
        expect_same_bits(fast, steps, "kept");
        expect_same_bits(twice, steps, "made twice");
    }
}

TEST(TreeSpectrumLayouts, MatchesTheStepsOnCaterpillarsAndOddBranches) {
    Random random(gsl_rng_mt19937, 7);
    SpectrumWorkspace ws;
    SpectrumWorkspace stretches;
    stretches.keep_all_entries = 0.0;
    for (int n : {2, 3, 5, 40, 300, 1200}) {
        const Tree tree = testsupport::random_caterpillar(n, random);
        for (float rho : {0.5f, 3.0f}) {
            std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
            tavrigen::tree_spectrum(tree, rho, ws, a.data());
            tavrigen::tree_spectrum(tree, rho, stretches, b.data());
            const std::vector<float> steps = stepwise_spectrum(tree, rho);
            expect_same_bits(a, steps, "caterpillar kept");
            expect_same_bits(b, steps, "caterpillar made twice");
        }
    }
    // Negative branches grow the distributions beyond float: the not-finite values must spread
    // as over the full arrays. A huge rho, and a NaN one, too.
    std::vector<Node*> work;
    for (int t = 0; t < 40; ++t) {
        const int n = 3 + t;
        Tree tree(n);
        tavrigen::draw_coalescent_tree(tree, work, random);
        float rho = -40.0f * static_cast<float>(t + 1);
        if (t % 4 == 1) rho = 1e30f;
        if (t % 4 == 2) rho = NAN;
        if (t % 4 == 3) tree.scale(-30.0f);
        std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
        tavrigen::tree_spectrum(tree, rho, ws, a.data());
        tavrigen::tree_spectrum(tree, rho, stretches, b.data());
        const std::vector<float> steps = stepwise_spectrum(tree, rho);
        expect_same_bits(a, steps, "not finite, kept");
        expect_same_bits(b, steps, "not finite, made twice");
    }
}

}  // namespace

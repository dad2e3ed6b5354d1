// tests/unit/spectrum_fast_vs_reference_test.cpp -- the fast spectrum
// recursion against the one over full arrays: bit for bit, on many random
// trees and loss rates, including those where values stop being finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "reference/tree_conditional_reference.h"
#include "spectrum/tree_conditional.h"
#include "test_support.h"
#include "tree_fixture.h"

namespace {

using namespace tavrigen;

using testsupport::recursion_spectrum;

// A random rooted binary tree of n leaves as Newick text: random joins of
// the remaining subtrees, branch lengths drawn from a few shapes (short,
// long, zero, enormous) so that the kernels meet every regime.
std::string random_tree_text(int n, std::mt19937_64& gen) {
    std::vector<std::string> parts;
    for (int i = 0; i < n; ++i) parts.push_back(std::to_string(i));
    std::uniform_int_distribution<int> shape(0, 9);
    auto length = [&]() {
        std::exponential_distribution<double> expo(1.0);
        const int s = shape(gen);
        double x = expo(gen);
        if (s == 0) x = 0.0;
        if (s == 1) x *= 50.0;
        if (s == 2) x *= 1e-4;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6g", x);
        return std::string(buf);
    };
    return treetest::joined_at_random(std::move(parts), gen, length);
}

// The same sequence with the kernels over full arrays.
std::vector<float> reference_spectrum(Tree& tree, int n, float rho) {
    std::vector<float> out(static_cast<size_t>(n));
    tree.root_at(0);
    reference::SpectrumArrays arrays(tree);
    reference::init_spectrum_arrays(&tree[0], n, arrays);
    reference::compute_side_distributions(&tree[0], n, rho, arrays);
    reference::spectrum_from_sides(&tree[0], n, out.data(), rho, arrays);
    return out;
}

// Equal bit patterns, except that any two not-a-numbers count as equal:
// which NaN operand an instruction passes on (and so the sign that is
// printed) is the compiler's choice, not the algorithm's.
bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::isnan(a[i]) && std::isnan(b[i])) continue;
        if (std::memcmp(&a[i], &b[i], sizeof(float)) != 0) return false;
    }
    return true;
}

TEST(SpectrumFastVsReference, BitIdenticalOnRandomTrees) {
    std::mt19937_64 gen(20261222);
    const float rhos[] = {0.0f, 1e-6f, 0.37f, 1.5f, 2.8f, 17.0f, 400.0f, 1e30f, -0.5f, -3.0f};
    std::uniform_int_distribution<int> small(2, 40);
    std::uniform_int_distribution<int> large(41, 499);
    int trees = 0;
    for (int t = 0; t < 1100; ++t) {
        const int n = t % 10 == 0 ? large(gen) : small(gen);
        Tree tree = treetest::unrootedtree(random_tree_text(n, gen), n);
        const float rho = rhos[static_cast<size_t>(t) % (sizeof rhos / sizeof rhos[0])];
        const std::vector<float> fast = recursion_spectrum(tree, n, rho);
        const std::vector<float> slow = reference_spectrum(tree, n, rho);
        ASSERT_TRUE(same_bits(fast, slow)) << "n = " << n << ", rho = " << rho << ", tree " << t;
        ++trees;
    }
    EXPECT_EQ(trees, 1100);
}

TEST(SpectrumFastVsReference, NonFiniteValuesSpreadAsOverFullArrays) {
    // A deep caterpillar with a strongly negative loss rate overflows to
    // infinity; over full arrays the infinities meet zeros and give NaN.
    const int n = 120;
    Tree tree = treetest::unrootedtree(treetest::caterpillar(n), n);
    const float cases[] = {-60.0f, -200.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (float rho : cases) {
        EXPECT_TRUE(same_bits(recursion_spectrum(tree, n, rho), reference_spectrum(tree, n, rho))) << rho;
    }
}

TEST(SpectrumFastVsReference, RepeatedEvaluationsReuseArraysSafely) {
    // The fit evaluates the same tree at many loss rates in turn, with one
    // workspace.
    std::mt19937_64 gen(7);
    const int n = 60;
    Tree tree = treetest::unrootedtree(random_tree_text(n, gen), n);
    SpectrumWorkspace ws;
    for (float rho : {2.0f, -80.0f, 0.5f, 0.0f, 3.0f}) {
        const std::vector<float> fast = recursion_spectrum(tree, n, rho, &ws);
        EXPECT_TRUE(same_bits(fast, reference_spectrum(tree, n, rho))) << rho;
    }
}

// Outside the callers' order, a side that was never computed must still count
// as "no genome reached", as the zeros of a full array do, not break the
// recursion. Initialised rooted at leaf 0, the star
//
//        0
//         \0.5
//          3 --1.0-- 2
//         /0.5
//        1
//
// is re-rooted at leaf 2 before the recursion: leaf 0, the old root, is now a
// leaf child of 3 whose child2 side (towards 3 at initialisation) was never
// filled, and the recursion must spread it as an empty distribution.
TEST(SpectrumFastVsReference, SideNeverComputedCountsAsNoGenome) {
    const int n = 3;
    const std::string text = "((0:0.5,1:0.5):0.25,2:0.75)";
    Tree a = treetest::unrootedtree(text, n);
    Tree b = treetest::unrootedtree(text, n);
    std::vector<float> fast(n), slow(n);
    SpectrumWorkspace ws;
    ws.attach(a);
    reference::SpectrumArrays arrays(b);
    init_spectrum_arrays(&a[0], n, ws);
    reference::init_spectrum_arrays(&b[0], n, arrays);
    a.root_at(2);
    b.root_at(2);
    compute_side_distributions(&a[2], n, 2.0f, ws);
    reference::compute_side_distributions(&b[2], n, 2.0f, arrays);
    spectrum_from_sides(&a[2], n, fast.data(), 2.0f, ws);
    reference::spectrum_from_sides(&b[2], n, slow.data(), 2.0f, arrays);
    EXPECT_TRUE(same_bits(fast, slow));
}

}  // namespace

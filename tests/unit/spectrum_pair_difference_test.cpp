// tests/unit/spectrum_pair_difference_test.cpp -- the mean number of gene
// families in which two genomes of the tree differ.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spectrum/pair_difference.h"
#include "test_support.h"
#include "tree/tree.h"

using namespace tavrigen;

namespace {

using testsupport::tree_from_branches;

double pairterm(double theta, double rho, double d) {
    return 2.0 * theta / rho * (1.0 - std::exp(-rho * d / 2.0));
}

}  // namespace

TEST(SpectrumPairDifference, TwoGenomesAtDistanceD) {
    const Tree tree = tree_from_branches(2, {{2, 0, 0.25f}, {2, 1, 0.5f}});
    EXPECT_FLOAT_EQ(pair_difference_on_tree(tree, 10.0f, 1.5f),
                    static_cast<float>(pairterm(10.0, 1.5, 0.75)));
}

// ((0:0.5,1:0.5):0.25,2:0.75) is a star around node 3 once the root is out:
//
//        0
//         \0.5
//          3 --1.0-- 2       pair distances: (0,1) 1.0, (0,2) 1.5, (1,2) 1.5
//         /0.5
//        1
//
// theta = 3, rho = 2: mean of 3 (1 - e^-1), 3 (1 - e^-1.5) twice = 2.1858602.
// The re-rootings happen on a copy: the tree stays rooted at genome 0.
TEST(SpectrumPairDifference, ThreeLeafStarAndRooting) {
    const Tree tree = tree_from_branches(3, {{3, 0, 0.5f}, {3, 1, 0.5f}, {4, 3, 0.25f}, {4, 2, 0.75f}});
    EXPECT_NEAR(pair_difference_on_tree(tree, 3.0f, 2.0f), 2.1858602f, 1e-6f);
    EXPECT_EQ(tree[0].parent, nullptr);
    EXPECT_EQ(tree[1].parent, &tree[3]);
}

// Far apart, no family is shared: 2 theta / rho. Small rho: theta times the
// mean pairwise distance (here 4/3).
TEST(SpectrumPairDifference, Limits) {
    const Tree far = tree_from_branches(3, {{3, 0, 500.0f}, {3, 1, 500.0f}, {4, 3, 250.0f}, {4, 2, 750.0f}});
    EXPECT_FLOAT_EQ(pair_difference_on_tree(far, 3.0f, 2.0f), 3.0f);
    const Tree star = tree_from_branches(3, {{3, 0, 0.5f}, {3, 1, 0.5f}, {4, 3, 0.25f}, {4, 2, 0.75f}});
    EXPECT_NEAR(pair_difference_on_tree(star, 3.0f, 1e-4f), 4.0f, 1e-3f);
}

// A single genome has no pair: 0 / 0 comes back.
TEST(SpectrumPairDifference, NoPair) {
    const Tree tree = tree_from_branches(1, {});
    EXPECT_TRUE(std::isnan(pair_difference_on_tree(tree, 3.0f, 2.0f)));
}

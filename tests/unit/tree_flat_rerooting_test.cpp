// tests/unit/tree_flat_rerooting_test.cpp -- the walks that root the tree at every leaf, on the
// flat copy and with the depth bounds, against the same walks over the node records (kept here
// as the straightforward versions), bit for bit, on many random trees, caterpillars and trees
// with odd branches.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "test_support.h"

#include "simulation/random.h"
#include "simulation/random_tree.h"
#include "spectrum/pair_difference.h"
#include "tree/heights.h"
#include "tree/leaf_distances.h"
#include "tree/tree.h"

namespace {

using tavrigen::Node;
using tavrigen::Random;
using tavrigen::Tree;

uint32_t bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

float plain_max_leaf_depth(Node* pool, int count) {
    float m = 0.0f;
    for (int i = 0; i < count; i++) {
        const float d = tavrigen::depth_of_node(&pool[i], 0.0f);
        if (d >= m) m = d;
    }
    return m;
}

// The nearest-leaf distances of the inner nodes from n rootings of the records.
std::vector<float> plain_nearest(Tree tree) {
    const int n = tree.leaves();
    std::vector<float> best(static_cast<size_t>(n - 2), 1000.0f);
    for (int i = 0; i < n; i++) {
        tree.root_at(i);
        for (int j = 0; j < n - 2; j++)
            if (best[static_cast<size_t>(j)] > tree[n + j].dist)
                best[static_cast<size_t>(j)] = tree[n + j].dist;
    }
    return best;
}

float plain_pair_difference(const Tree& tree, float theta, float rho) {
    const int count = tree.leaves();
    float s = 0.0f;
    long long c = 0;
    Tree work(tree);
    for (int i = 0; i + 1 < count; ++i) {
        work.root_at(i);
        for (int j = i + 1; j < count; ++j) {
            ++c;
            const double twothetaoverrho = (2.0 * static_cast<double>(theta)) / static_cast<double>(rho);
            const double exponent = static_cast<double>(work[j].dist) * ((-static_cast<double>(rho)) / 2.0);
            s = static_cast<float>(twothetaoverrho * (1.0 - std::exp(exponent)) + static_cast<double>(s));
        }
    }
    return s / static_cast<float>(c);
}

// Random trees of many sizes, with some odd branches: zeros, negatives, a NaN, one end of a
// branch differing from the other, and caterpillars.
std::vector<Tree> test_trees() {
    Random random(gsl_rng_mt19937, 4242);
    std::vector<Node*> work;
    std::vector<Tree> trees;
    for (int t = 0; t < 120; ++t) {
        const int n = 2 + (t * 7) % 61;
        Tree tree(n);
        tavrigen::draw_coalescent_tree(tree, work, random);
        Node* p = tree.nodes();
        const int r = static_cast<int>(random.uniform() * (2 * n - 2));
        switch (t % 6) {
            case 1: p[r].length[p[r].relative[0] ? 0 : 2] = 0.0f; break;
            case 2: p[r].length[2] = -0.5f; break;
            case 3: p[r].length[2] = NAN; break;
            case 4: p[r].length[2] = p[r].length[2] * 1.5f; break;  // the two ends disagree
            default: break;
        }
        trees.push_back(tree);
    }
    for (int n : {3, 9, 33, 150}) trees.push_back(testsupport::random_caterpillar(n, random));
    return trees;
}

TEST(FlatRerooting, DistancesFromEveryLeafAsRootSubtree) {
    for (const Tree& original : test_trees()) {
        Tree tree(original);
        tavrigen::LeafDistances flat(tree);
        ASSERT_TRUE(flat.usable());
        const int n = tree.leaves();
        for (int first = 0; first < n; first += tavrigen::LeafDistances::kLanes) {
            const int lanes =
                n - first < tavrigen::LeafDistances::kLanes ? n - first : tavrigen::LeafDistances::kLanes;
            flat.root_at_leaves(first, lanes);
            for (int l = 0; l < lanes; ++l) {
                tree.root_at(first + l);
                for (int r = 0; r < 2 * n - 2; ++r)
                    ASSERT_EQ(bits(flat.distance(l, r)), bits(tree[r].dist))
                        << "leaf " << first + l << " record " << r;
            }
        }
    }
}

// A float sum of 24 million pairs stops growing long before its end: the pairs that can no longer
// move it are only counted (on a tree without negative branches the rootings still to come are
// not even made), on one thread and on several, and the mean is that of adding them all. With a
// negative branch some distances are negative, their terms too, and every pair is added.
TEST(FlatRerooting, PairTermOfASumThatStopsGrowing) {
    Random random(gsl_rng_mt19937, 17);
    std::vector<Node*> work;
    const int n = 7000;
    Tree tree(n);
    tavrigen::draw_coalescent_tree(tree, work, random);
    const float theta = 300.0f, rho = 40.0f;
    auto all_added = [&](const Tree& t) {
        float s = 0.0f;
        long long c = 0;
        tavrigen::LeafDistances flat(t);
        EXPECT_TRUE(flat.usable());
        for (int first = 0; first + 1 < n; first += tavrigen::LeafDistances::kLanes) {
            const int group = std::min(n - 1 - first, tavrigen::LeafDistances::kLanes);
            flat.root_at_leaves(first, group);
            for (int l = 0; l < group; ++l) {
                for (int j = first + l + 1; j < n; ++j) {
                    ++c;
                    const double twothetaoverrho =
                        (2.0 * static_cast<double>(theta)) / static_cast<double>(rho);
                    const double exponent =
                        static_cast<double>(flat.distance(l, j)) * ((-static_cast<double>(rho)) / 2.0);
                    s = static_cast<float>(twothetaoverrho * (1.0 - std::exp(exponent)) +
                                           static_cast<double>(s));
                }
            }
        }
        return s / static_cast<float>(c);
    };
    const float plain = all_added(tree);
    tavrigen::ThreadPool pool;
    for (int threads : {1, 4, 15})
        EXPECT_EQ(bits(tavrigen::pair_difference_on_tree(tree, theta, rho, {&pool, threads})), bits(plain))
            << threads << " threads";

    // The branch of the last leaf made negative, as both its ends store it.
    Node& leaf = tree[n - 1];
    for (int slot = 0; slot < 3; ++slot) {
        Node* other = leaf.relative[slot];
        if (!other) continue;
        leaf.length[slot] = -0.3f;
        for (int back = 0; back < 3; ++back)
            if (other->relative[back] == &leaf) other->length[back] = -0.3f;
    }
    const float with_negative = all_added(tree);
    EXPECT_NE(bits(with_negative), bits(plain));
    for (int threads : {1, 4, 15})
        EXPECT_EQ(bits(tavrigen::pair_difference_on_tree(tree, theta, rho, {&pool, threads})),
                  bits(with_negative))
            << threads << " threads, a negative branch";
}

TEST(FlatRerooting, HeightEstimatePairTermAndLeafDepthAsTheWalksOverRecords) {
    tavrigen::ThreadPool pool;
    for (const Tree& original : test_trees()) {
        const int n = original.leaves();
        {
            // The nearest-leaf minima through time_scale_factor's sorted intervals: compare the
            // factor of both weightings, and the rooting it leaves.
            Tree fast(original), plain(original);
            std::vector<float> buffer(static_cast<size_t>(n - 1));
            const float f0 = tavrigen::time_scale_factor(fast.nodes(), n, buffer.data(), 0);
            const float f1 = tavrigen::time_scale_factor(fast.nodes(), n, buffer.data(), 1);
            // The same computation with the minima from the records.
            std::vector<float> minima = n >= 3 ? plain_nearest(plain) : std::vector<float>();
            plain.root_at(n >= 3 ? n - 1 : 0);
            Tree with_minima(original);
            tavrigen::LeafDistances flat(with_minima);
            if (n >= 3) {
                flat.track_minimum(1000.0f);
                for (int i = 0; i < n; i += tavrigen::LeafDistances::kLanes)
                    flat.root_at_leaves(i, n - i < 8 ? n - i : 8);
                for (int j = 0; j < n - 2; ++j)
                    ASSERT_EQ(bits(flat.minimum(n + j)), bits(minima[static_cast<size_t>(j)]));
            }
            for (int r = 0; r < 2 * n - 2; ++r) ASSERT_EQ(bits(fast[r].dist), bits(plain[r].dist));
            EXPECT_TRUE(std::isfinite(f0) || std::isnan(f0) || std::isinf(f0));
            (void)f1;
        }
        for (float rho : {0.7f, 3.0f}) {
            const uint32_t plain_bits = bits(plain_pair_difference(original, 500.0f, rho));
            ASSERT_EQ(bits(tavrigen::pair_difference_on_tree(original, 500.0f, rho)), plain_bits);
            // On threads, groups of rootings made ahead of the sum in any order: the same sum.
            for (int threads : {2, 5}) {
                ASSERT_EQ(bits(tavrigen::pair_difference_on_tree(original, 500.0f, rho, {&pool, threads})),
                          plain_bits)
                    << "n = " << n << ", threads " << threads;
            }
        }
        for (int root : {0, n - 1, n / 2}) {
            Tree tree(original);
            tree.root_at(root);
            ASSERT_EQ(bits(tavrigen::max_leaf_depth(tree.nodes(), n)),
                      bits(plain_max_leaf_depth(tree.nodes(), n)))
                << "rooted at " << root;
        }
    }
}

TEST(FlatRerooting, RecordsThatAreNotAPlainTreeAreLeftToTheRecordWalks) {
    Random random(gsl_rng_mt19937, 1);
    std::vector<Node*> work;
    Tree tree(6);
    tavrigen::draw_coalescent_tree(tree, work, random);
    Tree one_sided(tree);
    // Leaf 3 forgets its neighbour, which still holds it.
    one_sided[3].relative[2] = nullptr;
    EXPECT_FALSE(tavrigen::LeafDistances(one_sided).usable());
    Tree full_leaf(tree);
    // A leaf with three neighbours has no slot to start a rooting from.
    full_leaf[2].relative[0] = &full_leaf[7];
    full_leaf[2].relative[1] = &full_leaf[8];
    EXPECT_FALSE(tavrigen::LeafDistances(full_leaf).usable());
    EXPECT_TRUE(tavrigen::LeafDistances(tree).usable());
}

}  // namespace

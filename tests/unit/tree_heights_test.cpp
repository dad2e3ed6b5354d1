// tests/unit/tree_heights_test.cpp -- depths, heights, scaling and the
// branching-time estimate, the fast estimate checked against the slow one.
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "reference/heights_reference.h"
#include "simulation/gsl_handles.h"
#include "test_support.h"
#include "tree/heights.h"
#include "tree/leaf_distances.h"
#include "tree/tree.h"
#include "tree_fixture.h"

using namespace tavrigen;
using testsupport::seeded_generator;
using testsupport::texts;
using treetest::indexof;
using treetest::readtree;
using treetest::unrootedtree;

namespace {

//          +--0.5-- 1
//  0 --1.5-- 3
//          +--0.5-- 2
// (after remove_built_root; rooted at leaf 0 the leaves are at 0, 2 and 2)
const char* const kThree = "(0:1,(1:0.5,2:0.5):0.5)";

}  // namespace

TEST(TreeHeights, ExpectedHeightIsSummedInFloat) {
    struct Case {
        int k;
        float height;
    };
    const Case cases[] = {{0, 0.0f}, {1, 0.0f}, {2, 1.0f}, {3, 1.3333334f}, {4, 1.5f}, {10000, 1.9997054f}};
    for (const Case& c : cases) EXPECT_EQ(expected_tree_height(c.k), c.height) << c.k;
}

TEST(TreeHeights, DepthSumsSlotLengthsFromTheNodeUpward) {
    // As read (still rooted at the built root), leaf 0 hangs 1, 2^-24, 2^-24
    // below the root: ((1 + 2^-24) + 2^-24) rounds to 1 at each step, where
    // summing from the top would give 1.0000001.
    Tree pool = readtree("(((0:1,1:1):5.9604644775390625e-08,2:1):5.9604644775390625e-08,3:1)", 4);
    pool[0].dist = 99.0f;  // dist is not read
    EXPECT_EQ(depth_of_node(&pool[0], 0.0f), 1.0f);
    EXPECT_EQ(depth_of_node(&pool[0], 0.5f), 1.5f);
    EXPECT_EQ(depth_of_node(&pool[6], 0.5f), 0.5f);  // the root itself

    // A parent in no slot: warning, the branch counts 0, the climb goes on.
    Tree three = unrootedtree(kThree, 3);
    three[1].relative[2] = nullptr;
    Diagnostics diagnostics;
    EXPECT_EQ(depth_of_node(&three[1], 0.25f, &diagnostics), 1.75f);
    EXPECT_EQ(texts(diagnostics), "WARNING: parent is not a neighbor\n");
    diagnostics.clear();
    EXPECT_EQ(max_leaf_depth(three.nodes(), 3, &diagnostics), 2.0f);
    EXPECT_EQ(texts(diagnostics), "WARNING: parent is not a neighbor\n");
}

TEST(TreeHeights, MaxDepthAndTreeHeight) {
    Tree pool = unrootedtree(kThree, 3);
    pool.root_at(2);
    EXPECT_EQ(tree_height(pool.nodes(), 3), 1.0f);
    EXPECT_EQ(pool[0].parent, nullptr);  // left rooted at leaf 0
    EXPECT_EQ(max_leaf_depth(pool.nodes(), 3), 2.0f);
    EXPECT_EQ(max_leaf_depth(pool.nodes(), 2), 2.0f);
    EXPECT_EQ(max_leaf_depth(pool.nodes(), 1), 0.0f);
    // Negative lengths: every depth is below 0, the maximum stays 0.
    Tree negative = readtree("(0:-1,1:-2)", 2);
    EXPECT_EQ(max_leaf_depth(negative.nodes(), 2), 0.0f);
}

TEST(TreeHeights, ScalingMultipliesEveryBranchAtBothEndsAndEveryDist) {
    Tree pool = unrootedtree(kThree, 3);
    const Tree before = unrootedtree(kThree, 3);
    scale_rooted_tree(&pool[0], 2.0f);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(pool[i].dist, 2.0f * before[i].dist) << i;
        for (int s = 0; s < 3; s++) EXPECT_EQ(pool[i].length[s], 2.0f * before[i].length[s]) << i << " " << s;
    }
    for (int s = 0; s < 3; s++) EXPECT_EQ(pool[4].length[s], before[4].length[s]);  // the removed root
    EXPECT_EQ(tree_height(pool.nodes(), 3), 2.0f);
    scale_rooted_tree(nullptr, 2.0f);
    // Tree::scale scales from leaf 0, the root of the tree's rooting.
    Tree scaled = unrootedtree(kThree, 3);
    scaled.scale(2.0f);
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(scaled[i].dist, pool[i].dist) << i;
        for (int s = 0; s < 3; s++) EXPECT_EQ(scaled[i].length[s], pool[i].length[s]) << i << " " << s;
    }
}

TEST(TreeHeights, DistanceToTheNearestLeaf) {
    Tree pool = unrootedtree(kThree, 3);
    EXPECT_EQ(nearest_leaf_distance(pool.nodes(), &pool[3], 3), 0.5f);
    EXPECT_EQ(pool[2].parent, nullptr);  // left rooted at leaf count-1
    EXPECT_EQ(nearest_leaf_distance(pool.nodes(), &pool[3], 1), 1.5f);
    // 1500 from leaves 1 and 2, 3000 from leaf 0: capped at 1000.
    Tree far = unrootedtree("(0:1500,(1:1500,2:1500):1500)", 3);
    EXPECT_EQ(nearest_leaf_distance(far.nodes(), &far[3], 3), 1000.0f);
}

TEST(TreeHeights, EstimateOnWorkedTrees) {
    struct Case {
        const char* text;
        int n;
        float f0, f1;
        std::vector<float> intervals;  // the buffer afterwards
    };
    const Case cases[] = {
        // Two leaves 2 apart: one interval of 1 (half the largest depth).
        // F1 = 1 / (1 / (E(10000) - E(1))) = 1.9997053 after the roundings.
        {"(0:1,1:1)", 2, 1.0f, 1.9997053f, {1.0f}},
        //          +--0.25-- 1
        //  0 --1.5-- 3
        //          +--0.75-- 2
        // Node 3 is 0.25 from leaf 1; the largest depth from leaf 2 is 2.25,
        // so the root stands at 1.125. Intervals 0.25 (3 lineages) and 0.875
        // (2): S0 = 0.25*3 + 0.875*1 = 1.625, F0 = 2/1.625 = 1.2307693;
        // S1 = 0.25/(E(10000) - E(2)) + 0.875 = 1.1250737, F1 = 1.7776613.
        {"(0:1,(1:0.25,2:0.75):0.5)", 3, 1.2307693f, 1.7776613f, {0.25f, 0.875f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        for (int type = 0; type < 2; type++) {
            Tree pool = unrootedtree(c.text, c.n);
            std::vector<float> buffer(static_cast<size_t>(c.n - 1));
            EXPECT_EQ(time_scale_factor(pool.nodes(), c.n, buffer.data(), type), type == 0 ? c.f0 : c.f1);
            EXPECT_EQ(buffer, c.intervals);
            EXPECT_EQ(pool[c.n == 2 ? 0 : c.n - 1].parent, nullptr);
        }
    }
    // Intervals of exactly 2/(k(k-1)) for k = 4, 3, 2 (node heights 1/6,
    // 1/2, 3/2) make every weighted interval 1: F0 = 1 up to rounding.
    Tree pool = unrootedtree("(((0:0.16666667,1:0.16666667):0.33333333,2:0.5):1,3:1.5)", 4);
    std::vector<float> buffer(3);
    EXPECT_NEAR(time_scale_factor(pool.nodes(), 4, buffer.data(), 0), 1.0f, 1e-6f);
}

namespace {

// A random binary tree of n leaves built by random joins in the pool layout
// the builders use (inner node n+k made by the k-th join, root 2n-2), then
// unrooted and rooted at leaf 0; a third of them caterpillars (each join takes
// the last one's node), where the long paths let the rounding of the sums
// show. Four kinds of branch lengths: uniform, few distinct values (ties and
// zero lengths), ultrametric coalescent times, and odd ones (1, 2^-24, 1e6,
// 3e-8, negative and zero mixed, so that the order of the additions shows
// in the last bit, and 3e38, whose sums overflow).
struct Plan {
    std::vector<int> first, second;
    std::vector<float> length1, length2;
};

Plan randomplan(gsl_rng* rng, int n) {
    Plan plan;
    std::vector<int> active(static_cast<size_t>(n));
    std::vector<float> time(static_cast<size_t>(2 * n - 1), 0.0f);
    for (int i = 0; i < n; i++) active[static_cast<size_t>(i)] = i;
    int kind = static_cast<int>(gsl_rng_uniform_int(rng, 4));
    const bool caterpillar = gsl_rng_uniform_int(rng, 3) == 0;
    const float odd[] = {1.0f, 5.9604644775390625e-08f, 1e6f, 3e-8f, -0.75f, 0.0f, 0.1f, 3e38f};
    float now = 0.0f;
    for (int k = 0; k < n - 1; k++) {
        // A caterpillar joins the last node made (always in front) with the next leaf.
        size_t a = caterpillar ? 0 : gsl_rng_uniform_int(rng, active.size());
        int x = active[a];
        active.erase(active.begin() + static_cast<long>(a));
        size_t b = caterpillar ? 0 : gsl_rng_uniform_int(rng, active.size());
        int y = active[b];
        int parent = n + k;
        active[b] = parent;
        float lx, ly;
        if (kind == 0) {
            lx = static_cast<float>(gsl_rng_uniform(rng));
            ly = static_cast<float>(gsl_rng_uniform(rng));
        } else if (kind == 1) {
            lx = 0.25f * static_cast<float>(gsl_rng_uniform_int(rng, 4));
            ly = 0.25f * static_cast<float>(gsl_rng_uniform_int(rng, 4));
        } else if (kind == 3) {
            lx = odd[gsl_rng_uniform_int(rng, 8)];
            ly = odd[gsl_rng_uniform_int(rng, 8)];
        } else {
            now = now + static_cast<float>(gsl_rng_uniform(rng)) / static_cast<float>(active.size() + 1);
            time[static_cast<size_t>(parent)] = now;
            lx = now - time[static_cast<size_t>(x)];
            ly = now - time[static_cast<size_t>(y)];
        }
        plan.first.push_back(x);
        plan.second.push_back(y);
        plan.length1.push_back(lx);
        plan.length2.push_back(ly);
    }
    return plan;
}

Tree buildtree(const Plan& plan, int n) {
    Tree pool(n);
    for (int k = 0; k < n - 1; k++) {
        Node& p = pool[n + k];
        Node& c1 = pool[plan.first[static_cast<size_t>(k)]];
        Node& c2 = pool[plan.second[static_cast<size_t>(k)]];
        p.id = n + k;
        p.child1 = p.relative[0] = &c1;
        p.child2 = p.relative[1] = &c2;
        p.length[0] = c1.length[2] = plan.length1[static_cast<size_t>(k)];
        p.length[1] = c2.length[2] = plan.length2[static_cast<size_t>(k)];
        c1.parent = c1.relative[2] = &p;
        c2.parent = c2.relative[2] = &p;
    }
    for (int i = 0; i < n; i++) pool[i].id = i;
    pool.unroot();
    pool.root_at(0);
    return pool;
}

bool samebits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

TEST(TreeHeights, FastEstimateMatchesOneNearestLeafDistancePerInnerNode) {
    GslRngHandle generator = seeded_generator(4242);
    gsl_rng* rng = generator.get();
    // Mostly small trees (the slow version costs about 2n^3 node visits),
    // then a few large ones up to the largest pool.
    std::vector<int> sizes = {2, 3, 4};
    for (int t = 0; t < 1000; t++) sizes.push_back(2 + static_cast<int>(gsl_rng_uniform_int(rng, 48)));
    for (int n : {97, 180, 499}) sizes.push_back(n);
    for (int n : sizes) {
        Plan plan = randomplan(rng, n);
        Tree fast = buildtree(plan, n);
        Tree slow = buildtree(plan, n);
        SCOPED_TRACE("n=" + std::to_string(n));
        std::vector<float> fastbuffer(static_cast<size_t>(n - 1)), slowbuffer(static_cast<size_t>(n - 1));
        // Both factors, except on the largest tree, whose slow run alone takes
        // most of the test's time.
        for (int type = 0; type < (n < 300 ? 2 : 1); type++) {
            float f = time_scale_factor(fast.nodes(), n, fastbuffer.data(), type);
            float s = reference::time_scale_factor(slow.nodes(), n, slowbuffer.data(), type);
            ASSERT_TRUE(samebits(f, s)) << "type " << type << ": " << f << " vs " << s;
            for (int j = 0; j < n - 1; j++)
                ASSERT_TRUE(samebits(fastbuffer[static_cast<size_t>(j)], slowbuffer[static_cast<size_t>(j)]))
                    << j;
            for (int i = 0; i < fast.node_count(); i++) {
                ASSERT_EQ(indexof(fast, fast[i].parent), indexof(slow, slow[i].parent)) << i;
                ASSERT_TRUE(samebits(fast[i].dist, slow[i].dist)) << i;
            }
        }
    }
}

TEST(TreeHeights, LargestLeafDepthMatchesLeafByLeaf) {
    GslRngHandle generator = seeded_generator(977);
    gsl_rng* rng = generator.get();
    std::vector<int> sizes = {2, 3};
    for (int t = 0; t < 300; t++) sizes.push_back(2 + static_cast<int>(gsl_rng_uniform_int(rng, 60)));
    for (int n : {1000, 3000}) sizes.push_back(n);
    for (int n : sizes) {
        SCOPED_TRACE("n=" + std::to_string(n));
        Tree tree = buildtree(randomplan(rng, n), n);
        // Rooted at leaf 0, at the last leaf, at a random leaf and at an inner node.
        const int roots[] = {0, n - 1,
                             static_cast<int>(gsl_rng_uniform_int(rng, static_cast<unsigned long>(n))),
                             n > 2 ? n : 0};
        for (int root : roots) {
            tree.root_at(root);
            for (int count : {n, n > 2 ? n - 1 : n}) {
                const float fast = max_leaf_depth(tree.nodes(), count);
                const float slow = reference::max_leaf_depth(tree.nodes(), count);
                ASSERT_TRUE(samebits(fast, slow))
                    << "root " << root << " count " << count << ": " << fast << " vs " << slow;
            }
        }
    }
    // A length that is not finite: leaf by leaf, as before.
    Tree infinite = buildtree(randomplan(rng, 8), 8);
    infinite[3].length[0] = infinite[3].length[1] = infinite[3].length[2] =
        std::numeric_limits<float>::infinity();
    infinite.root_at(5);
    EXPECT_TRUE(
        samebits(max_leaf_depth(infinite.nodes(), 8), reference::max_leaf_depth(infinite.nodes(), 8)));
}

TEST(TreeHeights, NearestLeafInTwoPassesMatchesEveryRootingOnLargeTrees) {
    // Beyond the sizes the slow estimate can reach: the two passes against one root_subtree per
    // leaf on the records, every record's minimum as `if (best > d) best = d` leaf after leaf.
    GslRngHandle generator = seeded_generator(31337);
    gsl_rng* rng = generator.get();
    for (int t = 0; t < 8; t++) {
        const int n = 1500 + static_cast<int>(gsl_rng_uniform_int(rng, 1500));
        SCOPED_TRACE("n=" + std::to_string(n));
        Tree tree = buildtree(randomplan(rng, n), n);
        std::vector<float> fast;
        ASSERT_TRUE(LeafDistances(tree).nearest_leaf_distances(1000.0f, &fast));
        std::vector<float> slow(static_cast<size_t>(2 * n - 1), 1000.0f);
        for (int i = 0; i < n; i++) {
            tree.root_at(i);
            for (int r = 0; r < 2 * n - 2; r++)
                if (slow[static_cast<size_t>(r)] > tree[r].dist) slow[static_cast<size_t>(r)] = tree[r].dist;
        }
        for (int r = 0; r < 2 * n - 2; r++)
            ASSERT_TRUE(samebits(fast[static_cast<size_t>(r)], slow[static_cast<size_t>(r)]))
                << r << ": " << fast[static_cast<size_t>(r)] << " vs " << slow[static_cast<size_t>(r)];
    }
}

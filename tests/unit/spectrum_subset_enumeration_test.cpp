// tests/unit/spectrum_subset_enumeration_test.cpp -- the marking walks, branch loss
// probabilities and the spectrum by subset enumeration, against closed forms and the
// recursion.
#include <gtest/gtest.h>

#include <gsl/gsl_rng.h>

#include <cmath>
#include <string>
#include <vector>

#include "simulation/gsl_handles.h"
#include "spectrum/subset_enumeration.h"
#include "test_support.h"
#include "tree/tree.h"
#include "tree_fixture.h"

using namespace tavrigen;

namespace {

using testsupport::Branch;
using testsupport::enumeration_spectrum;
using testsupport::recursion_spectrum;
using testsupport::seeded_generator;
using testsupport::tree_from_branches;
using treetest::unrootedtree;

// A random binary tree: repeatedly join two random free nodes under the next
// inner record, so that the last join is the built root 2n-2.
std::vector<Branch> randombranches(gsl_rng* rng, int n) {
    std::vector<int> free;
    for (int i = 0; i < n; ++i) free.push_back(i);
    std::vector<Branch> branches;
    for (int next = n; free.size() > 1; ++next) {
        for (int side = 0; side < 2; ++side) {
            const size_t pick = gsl_rng_uniform_int(rng, free.size());
            const float length = 0.05f + 1.45f * static_cast<float>(gsl_rng_uniform(rng));
            branches.push_back({next, free[pick], length});
            free.erase(free.begin() + static_cast<long>(pick));
        }
        free.push_back(next);
    }
    return branches;
}

// Star of three leaves around node 3, built as ((0:0.5,1:0.5):0.25,2:0.75):
//
//        0
//         \0.5
//          3 --1.0-- 2
//         /0.5
//        1
Tree star() { return tree_from_branches(3, {{3, 0, 0.5f}, {3, 1, 0.5f}, {4, 3, 0.25f}, {4, 2, 0.75f}}); }

// Four leaves; after remove_built_root (record 6) the inner nodes 5 and 4 are
// joined by one branch of 0.5 + 0.25:
//
//   0 --1--+              +--3-- 2
//          5 ---0.75----- 4
//   1 --2--+              +--4-- 3
//
// Total length 10.75. Rooted at leaf 0: dist 0: 0, 5: 1, 1: 3, 4: 1.75,
// 2: 4.75, 3: 5.75.
const char* const kFour = "((0:1,1:2):0.5,(2:3,3:4):0.25)";

}  // namespace

TEST(Marks, UnmarkClearsTheChosenMarksBelowANode) {
    struct Case {
        int type;
        const char* from;  // "root", "leaf3" (clear_marks_of_tree) or "node4"
        std::vector<int> after;
    };
    const std::vector<int> before = {1, 2, 1, 2, 0, 1, 2};
    const Case cases[] = {
        {0, "root", {0, 0, 0, 0, 0, 0, 2}},  {1, "root", {0, 2, 0, 2, 0, 0, 2}},
        {2, "root", {1, 0, 1, 0, 0, 1, 2}},  {0, "leaf3", {0, 0, 0, 0, 0, 0, 2}},
        {0, "node4", {1, 2, 0, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + c.from);
        EnumerationWorkspace ws;
        ws.attach(unrootedtree(kFour, 4));
        ws.marks = before;
        std::string from = c.from;
        if (from == "root") clear_marks(&ws.tree[0], c.type, ws);
        if (from == "leaf3") clear_marks_of_tree(&ws.tree[3], c.type, ws);
        if (from == "node4") clear_marks(&ws.tree[4], c.type, ws);
        EXPECT_EQ(ws.marks, c.after);
    }
}

TEST(Marks, ResetSetsEveryLossProbabilityOfTheRootedTree) {
    EnumerationWorkspace ws;
    ws.attach(unrootedtree(kFour, 4));
    for (float& p : ws.loss) p = 0.5f;
    reset_loss_probabilities(&ws.tree[0], ws);
    for (int i = 0; i < 6; i++)
        for (int s = 0; s < 3; s++) EXPECT_EQ(ws.loss_of(&ws.tree[i], s), -1.0f) << i << " " << s;
    for (int s = 0; s < 3; s++) EXPECT_EQ(ws.loss_of(&ws.tree[6], s), 0.5f);  // the removed root
}

TEST(Marks, MarktorootNestsTheDifferencesFromTheTop) {
    // A bare chain c -> b -> a (root) in three records, with dists set by
    // hand: only dist, parent and the marks are read.
    EnumerationWorkspace ws;
    ws.attach(Tree(2));
    Node& a = ws.tree[0];
    Node& b = ws.tree[1];
    Node& c = ws.tree[2];
    b.parent = &a;
    c.parent = &b;
    a.dist = 0.2f;
    b.dist = 1.1f;
    c.dist = 3.7f;
    // (3.7 - 1.1) + ((1.1 - 0.2) + 0.2) = 3.6999998 in float; summing from
    // the bottom would give 3.7.
    EXPECT_EQ(mark_path_to_root(&c, ws), 3.6999998f);
    EXPECT_EQ(ws.mark_of(&a) + ws.mark_of(&b) + ws.mark_of(&c), 3);
    // A marked parent ends the climb: only c's branch counts.
    ws.mark_of(&b) = 1;
    ws.mark_of(&a) = 0;
    EXPECT_EQ(mark_path_to_root(&c, ws), 3.7f - 1.1f);
    EXPECT_EQ(ws.mark_of(&a), 0);
}

TEST(Marks, MarksubtreeMeasuresAndMarksTheSpanningSubtree) {
    struct Case {
        std::vector<int> leaves;
        float length;
        std::vector<int> marked;  // records 0..5
    };
    const Case cases[] = {
        {{3}, 0.0f, {0, 0, 0, 1, 0, 0}},
        {{1, 2}, 5.75f, {0, 1, 1, 0, 1, 1}},  // 2 + 0.75 + 3
        {{2, 0, 3}, 8.75f, {1, 0, 1, 1, 1, 1}},
        {{0, 1, 2, 3}, 10.75f, {1, 1, 1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leaves.size());
        EnumerationWorkspace ws;
        ws.attach(unrootedtree(kFour, 4));
        for (int& m : ws.marks) m = 2;
        EXPECT_EQ(
            mark_spanning_subtree(c.leaves.data(), static_cast<int>(c.leaves.size()), ws.tree.nodes(), ws),
            c.length);
        for (int i = 0; i < 6; i++)
            EXPECT_EQ(ws.mark_of(&ws.tree[i]), c.marked[static_cast<size_t>(i)]) << "record " << i;
        EXPECT_EQ(ws.mark_of(&ws.tree[6]), 2);  // the removed root is not part of the tree
        EXPECT_EQ(find_root(&ws.tree[0]), &ws.tree[c.leaves[0]]);
    }
}

// Two genomes at distance d: out = (2(1 - e), e), e = exp(-rho d / 2), the
// same as the recursion gives.
TEST(SpectrumEnumeration, TwoGenomesAtDistanceD) {
    for (float rho : {0.5f, 1.0f, 4.0f}) {
        Tree tree = tree_from_branches(2, {{2, 0, 0.25f}, {2, 1, 0.5f}});
        const std::vector<float> out = enumeration_spectrum(tree, 2, rho);
        const float e = std::exp(-rho * 0.75f / 2.0f);
        EXPECT_FLOAT_EQ(out[0], 2.0f * (1.0f - e)) << rho;
        EXPECT_FLOAT_EQ(out[1], e) << rho;
    }
}

// For rho = 2, with f_i = exp(-l_i): the slot of 3 towards leaf i holds
// 1 - f_i; the slot of leaf 0 towards 3 holds f_0 (1-f_1)(1-f_2) + 1 - f_0,
// a gene of leaf 0 lost towards both other leaves; spare slots hold 0.
TEST(SpectrumEnumeration, LossProbabilitiesOfTheStar) {
    EnumerationWorkspace ws;
    ws.attach(star());
    Node* pool = ws.tree.nodes();
    root_subtree(&pool[0], nullptr);
    reset_loss_probabilities(&pool[0], ws);
    compute_all_loss_probabilities(pool, 3, 2.0f, ws);
    const float f0 = std::exp(-0.5f);
    const float f2 = std::exp(-1.0f);
    EXPECT_FLOAT_EQ(ws.loss_of(&pool[3], 0), 1.0f - f0);  // towards leaf 0
    EXPECT_FLOAT_EQ(ws.loss_of(&pool[3], 1), 1.0f - f0);  // towards leaf 1
    EXPECT_FLOAT_EQ(ws.loss_of(&pool[3], 2), 1.0f - f2);  // towards leaf 2
    EXPECT_FLOAT_EQ(ws.loss_of(&pool[0], 2), f0 * (1.0f - f0) * (1.0f - f2) + 1.0f - f0);
    EXPECT_FLOAT_EQ(ws.loss_of(&pool[2], 2), f2 * (1.0f - f0) * (1.0f - f0) + 1.0f - f2);
    for (int leaf = 0; leaf < 3; ++leaf) {
        EXPECT_EQ(ws.loss_of(&pool[leaf], 0), 0.0f) << leaf;
        EXPECT_EQ(ws.loss_of(&pool[leaf], 1), 0.0f) << leaf;
    }
    EXPECT_EQ(pool[2].parent, nullptr);  // left rooted at genome n-1

    // Without reset_loss_probabilities the memo keeps every value of the first rho.
    const std::vector<float> before(ws.loss.begin(), ws.loss.begin() + 12);
    compute_all_loss_probabilities(pool, 3, 0.1f, ws);
    const std::vector<float> after(ws.loss.begin(), ws.loss.begin() + 12);
    EXPECT_EQ(after, before);
}

// rho = 0: nothing is ever lost, so only the set of all genomes contributes.
TEST(SpectrumEnumeration, NoLoss) {
    EnumerationWorkspace ws;
    const std::vector<float> out = enumeration_spectrum(star(), 3, 0.0f, &ws);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f, 1.0f}));
    for (int i = 0; i < 4; ++i)
        for (int s = 0; s < 3; ++s) EXPECT_EQ(ws.loss_of(&ws.tree[i], s), 0.0f) << i << " " << s;
}

// Both ways of computing the spectrum agree up to float rounding on random
// trees, and the enumeration leaves its copy of the tree rooted at genome 0,
// all marked 1, and the tree itself as it was.
TEST(SpectrumEnumeration, AgreesWithTheRecursion) {
    GslRngHandle rng = seeded_generator(20240611UL);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 2 + trial % 11;
        const float rho = 0.1f + 3.0f * static_cast<float>(gsl_rng_uniform(rng.get()));
        const std::vector<Branch> branches = randombranches(rng.get(), n);
        Tree a = tree_from_branches(n, branches);
        Tree b = tree_from_branches(n, branches);
        b.root_at(n - 1);
        EnumerationWorkspace ws;
        const std::vector<float> fast = recursion_spectrum(a, n, rho);
        const std::vector<float> slow = enumeration_spectrum(b, n, rho, &ws);
        for (int k = 1; k <= n; ++k)
            EXPECT_NEAR(slow[k - 1], fast[k - 1], 1e-4f * fast[k - 1] + 1e-6f)
                << "n " << n << " rho " << rho << " k " << k;
        EXPECT_EQ(ws.tree[0].parent, nullptr);
        for (int i = 0; i < 2 * n - 2; ++i) EXPECT_EQ(ws.mark_of(&ws.tree[i]), 1) << i;
        EXPECT_EQ(b[n - 1].parent, nullptr);
    }
}

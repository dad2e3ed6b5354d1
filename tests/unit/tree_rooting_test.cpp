// tests/unit/tree_rooting_test.cpp -- remove_built_root, root_subtree, the marking walks
// and mark_spanning_subtree on small drawn trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree/node.h"
#include "tree/rooting.h"
#include "tree_fixture.h"

using treetest::indexof;
using treetest::readtree;
using treetest::unrootedtree;

namespace {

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

struct Rooting {
    int parent, child1, child2;
    float dist;
};

void expectrooting(const std::vector<Node>& pool, const std::vector<Rooting>& want) {
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(indexof(pool, pool[i].parent), want[i].parent);
        EXPECT_EQ(indexof(pool, pool[i].child1), want[i].child1);
        EXPECT_EQ(indexof(pool, pool[i].child2), want[i].child2);
        EXPECT_EQ(pool[i].dist, want[i].dist);
    }
}

}  // namespace

TEST(RemoveRoot, JoinsTheRootsChildrenByOneBranchOfTheSummedLength) {
    std::vector<Node> pool = readtree("(0:0.25,1:0.5)", 2);
    remove_built_root(&pool[2]);
    EXPECT_EQ(pool[0].relative[2], &pool[1]);
    EXPECT_EQ(pool[1].relative[2], &pool[0]);
    EXPECT_EQ(pool[0].parent, &pool[1]);
    EXPECT_EQ(pool[1].parent, &pool[0]);
    EXPECT_EQ(pool[0].length[2], 0.75f);
    EXPECT_EQ(pool[1].length[2], 0.75f);
    // The old root is left as it was but unreachable.
    EXPECT_EQ(pool[2].child1, &pool[0]);
    EXPECT_EQ(pool[2].relative[1], &pool[1]);
    for (int i = 0; i < 2; i++)
        for (int s = 0; s < 3; s++) EXPECT_NE(pool[i].relative[s], &pool[2]);
}

TEST(RootTree, DerivesParentsChildrenAndDistsFromTheSlots) {
    std::vector<Node> pool = unrootedtree(kFour, 4);
    // The root leaf matches its empty slot 0: empty child1, neighbour as child2.
    expectrooting(pool, {{-1, -1, 5, 0.0f},
                         {5, -1, -1, 3.0f},
                         {4, -1, -1, 4.75f},
                         {4, -1, -1, 5.75f},
                         {5, 2, 3, 1.75f},
                         {0, 1, 4, 1.0f}});
    // Re-rooted at leaf 2: node 4 is entered through slot 0, so its children
    // are slot 1 (leaf 3) and slot 2 (node 5).
    root_subtree(&pool[2], nullptr);
    expectrooting(pool, {{5, -1, -1, 4.75f},
                         {5, -1, -1, 5.75f},
                         {-1, -1, 4, 0.0f},
                         {4, -1, -1, 7.0f},
                         {2, 3, 5, 3.0f},
                         {4, 0, 1, 3.75f}});
    EXPECT_EQ(find_root(&pool[1]), &pool[2]);
    EXPECT_EQ(find_root(&pool[2]), &pool[2]);
    EXPECT_EQ(find_root(nullptr), nullptr);
}

TEST(RootTree, AnInnerNodeCannotBeTheRoot) {
    // As kFour, node 5 labelled 9.
    std::vector<Node> pool = unrootedtree("((0:1,1:2)9:0.5,(2:3,3:4):0.25)", 4);
    testing::internal::CaptureStdout();
    root_subtree(&pool[5], nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: not able to root tree in node 9\n");
    // Only its parent is cleared; the rest of the rooting at leaf 0 stays.
    expectrooting(pool, {{-1, -1, 5, 0.0f},
                         {5, -1, -1, 3.0f},
                         {4, -1, -1, 4.75f},
                         {4, -1, -1, 5.75f},
                         {5, 2, 3, 1.75f},
                         {-1, 1, 4, 1.0f}});
}

TEST(RootTree, WarnsInPreOrder) {
    // Rooted at leaf 0 the walk goes 0, 5, 4, 1, 2 (=22), then 3 (=33):
    //
    //   0 ---- 5 --+-- 4 --+-- 1
    //              |       +-- 22
    //              +-- 33
    //
    // Cutting the back-links of 22 and 33 makes both fail; child1's subtree
    // comes first, although 33 is nearer the root.
    std::vector<Node> pool = unrootedtree("(0,((1,22),33))", 4);
    pool[2].relative[2] = nullptr;
    pool[3].relative[2] = nullptr;
    testing::internal::CaptureStdout();
    root_subtree(&pool[0], nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: not able to root tree in node 22\nWARNING: not able to root tree in node 33\n");
}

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
        std::vector<Node> pool = unrootedtree(kFour, 4);
        for (size_t i = 0; i < before.size(); i++) pool[i].marked = before[i];
        std::string from = c.from;
        if (from == "root") clear_marks(&pool[0], c.type);
        if (from == "leaf3") clear_marks_of_tree(&pool[3], c.type);
        if (from == "node4") clear_marks(&pool[4], c.type);
        for (size_t i = 0; i < before.size(); i++) EXPECT_EQ(pool[i].marked, c.after[i]) << "record " << i;
    }
}

TEST(Marks, UnprobResetsEveryLossProbabilityOfTheRootedTree) {
    std::vector<Node> pool = unrootedtree(kFour, 4);
    for (Node& v : pool)
        for (float& p : v.lossp) p = 0.5f;
    reset_loss_probabilities(&pool[0]);
    for (int i = 0; i < 6; i++)
        for (int s = 0; s < 3; s++) EXPECT_EQ(pool[i].lossp[s], -1.0f) << i << " " << s;
    for (int s = 0; s < 3; s++) EXPECT_EQ(pool[6].lossp[s], 0.5f);  // the removed root
}

TEST(Marks, MarktorootNestsTheDifferencesFromTheTop) {
    // A bare chain c -> b -> a (root), with dists set by hand: only dist,
    // parent and marked are read.
    std::vector<Node> pool(3);
    Node& a = pool[0];
    Node& b = pool[1];
    Node& c = pool[2];
    b.parent = &a;
    c.parent = &b;
    a.dist = 0.2f;
    b.dist = 1.1f;
    c.dist = 3.7f;
    // (3.7 - 1.1) + ((1.1 - 0.2) + 0.2) = 3.6999998 in float; summing from
    // the bottom would give 3.7.
    EXPECT_EQ(mark_path_to_root(&c), 3.6999998f);
    EXPECT_EQ(a.marked + b.marked + c.marked, 3);
    // A marked parent ends the climb: only c's branch counts.
    b.marked = 1;
    a.marked = 0;
    EXPECT_EQ(mark_path_to_root(&c), 3.7f - 1.1f);
    EXPECT_EQ(a.marked, 0);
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
        std::vector<Node> pool = unrootedtree(kFour, 4);
        for (Node& v : pool) v.marked = 2;
        EXPECT_EQ(mark_spanning_subtree(c.leaves.data(), static_cast<int>(c.leaves.size()), pool.data()), c.length);
        for (size_t i = 0; i < 6; i++) EXPECT_EQ(pool[i].marked, c.marked[i]) << "record " << i;
        EXPECT_EQ(pool[6].marked, 2);  // the removed root is not part of the tree
        EXPECT_EQ(find_root(&pool[0]), &pool[static_cast<size_t>(c.leaves[0])]);
    }
}

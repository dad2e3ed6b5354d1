// tests/unit/tree_rooting_test.cpp -- remove_built_root, root_subtree and copies of a
// tree on small drawn trees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_support.h"
#include "tree/tree.h"
#include "tree_fixture.h"

using namespace tavrigen;
using testsupport::texts;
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

void expectrooting(const Tree& pool, const std::vector<Rooting>& want) {
    for (size_t i = 0; i < want.size(); i++) {
        SCOPED_TRACE("record " + std::to_string(i));
        const Node& v = pool[static_cast<int>(i)];
        EXPECT_EQ(indexof(pool, v.parent), want[i].parent);
        EXPECT_EQ(indexof(pool, v.child1), want[i].child1);
        EXPECT_EQ(indexof(pool, v.child2), want[i].child2);
        EXPECT_EQ(v.dist, want[i].dist);
    }
}

}  // namespace

TEST(RemoveBuiltRoot, JoinsTheRootsChildrenByOneBranchOfTheSummedLength) {
    Tree pool = readtree("(0:0.25,1:0.5)", 2);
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

TEST(RootSubtree, DerivesParentsChildrenAndDistsFromTheSlots) {
    Tree pool = unrootedtree(kFour, 4);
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

TEST(RootSubtree, AnInnerNodeCannotBeTheRoot) {
    // As kFour, node 5 labelled 9.
    Tree pool = unrootedtree("((0:1,1:2)9:0.5,(2:3,3:4):0.25)", 4);
    Diagnostics diagnostics;
    root_subtree(&pool[5], nullptr, &diagnostics);
    EXPECT_EQ(texts(diagnostics), "WARNING: not able to root tree in node 9\n");
    // Only its parent is cleared; the rest of the rooting at leaf 0 stays.
    expectrooting(pool, {{-1, -1, 5, 0.0f},
                         {5, -1, -1, 3.0f},
                         {4, -1, -1, 4.75f},
                         {4, -1, -1, 5.75f},
                         {5, 2, 3, 1.75f},
                         {-1, 1, 4, 1.0f}});
}

TEST(RootSubtree, WarnsInPreOrder) {
    // Rooted at leaf 0 the walk goes 0, 5, 4, 1, 2 (=22), then 3 (=33):
    //
    //   0 ---- 5 --+-- 4 --+-- 1
    //              |       +-- 22
    //              +-- 33
    //
    // Cutting the back-links of 22 and 33 makes both fail; child1's subtree
    // comes first, although 33 is nearer the root.
    Tree pool = unrootedtree("(0,((1,22),33))", 4);
    pool[2].relative[2] = nullptr;
    pool[3].relative[2] = nullptr;
    Diagnostics diagnostics;
    pool.root_at(0, &diagnostics);
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(texts(diagnostics),
              "WARNING: not able to root tree in node 22\nWARNING: not able to root tree in node 33\n");
}

// A copy holds the same records, every link pointing into the copy's own
// records, and roots independently of the original; assigning a copy does
// the same.
TEST(TreeCopy, LinksPointIntoTheCopy) {
    const Tree original = unrootedtree(kFour, 4);
    Tree copy(original);
    Tree assigned(2);
    assigned = original;
    for (const Tree* t : {&copy, &assigned}) {
        ASSERT_EQ(t->node_count(), 7);
        EXPECT_EQ(t->leaves(), 4);
        for (int i = 0; i < 7; i++) {
            SCOPED_TRACE("record " + std::to_string(i));
            const Node& a = original[i];
            const Node& b = (*t)[i];
            EXPECT_EQ(b.id, a.id);
            EXPECT_EQ(b.dist, a.dist);
            EXPECT_EQ(indexof(*t, b.parent), indexof(original, a.parent));
            EXPECT_EQ(indexof(*t, b.child1), indexof(original, a.child1));
            EXPECT_EQ(indexof(*t, b.child2), indexof(original, a.child2));
            for (int s = 0; s < 3; s++) {
                EXPECT_EQ(indexof(*t, b.relative[s]), indexof(original, a.relative[s]));
                EXPECT_EQ(b.length[s], a.length[s]);
            }
        }
    }
    copy.root_at(2);
    EXPECT_EQ(find_root(&copy[0]), &copy[2]);
    expectrooting(original, {{-1, -1, 5, 0.0f},
                             {5, -1, -1, 3.0f},
                             {4, -1, -1, 4.75f},
                             {4, -1, -1, 5.75f},
                             {5, 2, 3, 1.75f},
                             {0, 1, 4, 1.0f}});
}

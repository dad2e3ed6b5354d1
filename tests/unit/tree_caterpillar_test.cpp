// tests/unit/tree_caterpillar_test.cpp -- every tree walk on a caterpillar of
// 100000 leaves, the deepest tree of its size (the walks must not recurse).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/tree_printout.h"
#include "spectrum/subset_enumeration.h"
#include "tree/heights.h"
#include "tree/newick.h"
#include "tree/tree.h"
#include "tree_fixture.h"

using namespace tavrigen;
using treetest::caterpillar;
using treetest::indexof;

TEST(Caterpillar, ReaderTakesAnyNestingDepth) {
    const int n = 100000;
    // Leaf 0 deepest, then the mirror image with the last leaf deepest.
    std::string left = caterpillar(n);
    std::string right;
    for (int k = 0; k < n - 1; k++) right += "(" + std::to_string(k) + ":1,";
    right += std::to_string(n - 1) + ":1" + std::string(static_cast<size_t>(n - 1), ')');
    for (const std::string* text : {&left, &right}) {
        Tree pool(n);
        NewickReader counts;
        parse_newick(counts, *text, 2 * n - 1, pool.nodes());
        EXPECT_EQ(counts.leaveid, n);
        EXPECT_EQ(counts.innerid, n - 1);
        EXPECT_EQ(counts.unbalanced, 0);
        EXPECT_EQ(counts.malformed, 0);
        // The chain of inner nodes runs down 2n-2, 2n-3, ..., n.
        const bool leftdeep = text == &left;
        Node* v = &pool[2 * n - 2];
        for (int depth = 0; depth < n - 2; depth++) {
            Node* next = leftdeep ? v->child1 : v->child2;
            ASSERT_EQ(indexof(pool, next), 2 * n - 3 - depth);
            ASSERT_EQ(next->parent, v);
            v = next;
        }
        EXPECT_EQ(indexof(pool, v->child1), leftdeep ? 0 : n - 2);
        EXPECT_EQ(indexof(pool, v->child2), leftdeep ? 1 : n - 1);
        for (int i = 0; i < n; i++) ASSERT_EQ(pool[i].id, i);
    }
}

TEST(Caterpillar, WalksTakeAnyDepth) {
    const int n = 100000;
    // The walks of the subset enumeration run on its workspace's copy of the tree.
    EnumerationWorkspace ws;
    ws.attach(treetest::unrootedtree(caterpillar(n), n));
    Tree& pool = ws.tree;
    // Rooted at leaf 0 the path to leaf n-1 has n-1 branches of 1 and the
    // branch of 2 made by remove_built_root: dist n.
    EXPECT_EQ(pool[n - 1].dist, static_cast<float>(n));
    EXPECT_EQ(pool[1].dist, 2.0f);

    pool.root_at(n - 1);
    EXPECT_EQ(pool[0].dist, static_cast<float>(n));
    EXPECT_EQ(find_root(&pool[0]), &pool[n - 1]);
    EXPECT_EQ(depth_of_node(&pool[0], 0.0f), static_cast<float>(n));
    EXPECT_EQ(max_leaf_depth(pool.nodes(), 2), static_cast<float>(n));

    reset_loss_probabilities(&pool[n - 1], ws);
    for (int i = 0; i + 1 < pool.node_count(); i++) ASSERT_EQ(ws.loss_of(&pool[i], 1), -1.0f) << i;

    scale_rooted_tree(&pool[n - 1], 2.0f);
    EXPECT_EQ(pool[0].dist, static_cast<float>(2 * n));
    EXPECT_EQ(pool[0].length[2], 2.0f);

    const int ends[2] = {n - 1, 0};
    EXPECT_EQ(mark_spanning_subtree(ends, 2, pool.nodes(), ws), static_cast<float>(2 * n));
    EXPECT_EQ(ws.mark_of(&pool[n]), 1);
    EXPECT_EQ(ws.mark_of(&pool[1]), 0);
    clear_marks_of_tree(&pool[0], 0, ws);
    EXPECT_EQ(ws.mark_of(&pool[n]), 0);
}

TEST(Caterpillar, SmallOnePrintsInPreOrder) {
    // (((( 0, 1 ), 2 ), 3 ), 4 ) rooted at leaf 0 after remove_built_root:
    //   0 - 5 -+- 1
    //          +- 6 -+- 2
    //                +- 7 -+- 3
    //                      +- 4
    Tree pool = treetest::unrootedtree(caterpillar(5), 5);
    const std::string out = rooted_tree_printout(&pool[0]);
    std::string order;
    for (size_t at = out.find("marked"); at != std::string::npos; at = out.find("marked", at + 1)) {
        size_t start = out.rfind("id: \t ", at) + 6;
        order += out.substr(start, out.find(' ', start) - start) + " ";
    }
    EXPECT_EQ(order, "0 5 1 6 2 7 3 4 ");
    EXPECT_EQ(out.find("WARNING"), std::string::npos);
}

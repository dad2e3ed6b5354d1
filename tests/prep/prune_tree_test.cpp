// tests/prep/prune_tree_test.cpp -- pruned leaves go, and every path between kept leaves keeps its length.
#include "prep/prune_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "prep/binarize.h"
#include "prep/named_newick.h"

namespace {

NamedTree readtree(const std::string& text) {
    NamedTree tree;
    NewickError error;
    EXPECT_TRUE(read_named_newick(text, &tree, &error)) << text << ": " << error.message;
    return tree;
}

// The pruned tree in the rooted binary form, leaves labelled in the order of `names`.
std::string binarytext(const NamedTree& tree, const std::vector<std::string>& names, BinarizeCounts* counts) {
    std::unordered_map<std::string, int> label_of;
    for (size_t i = 0; i < names.size(); i++) label_of[names[i]] = static_cast<int>(i);
    BinaryTree binary;
    EXPECT_TRUE(binarize(tree, label_of, &binary, counts));
    return binary_newick_text(binary);
}

// The tree below, lengths on the branch above each node; w and z form a chain of single
// children, as tree builders sometimes write:
//
//                 root
//        _________/ | \_________
//    0.5/       0.3 |           \0.4
//      u            v            D
// 0.25/ \0.125 0.1/  \0.2
//    A   X       B    w
//                     | 0.0625
//                     z
//                     | 0.75
//                     Y
const char* const kTree = "((A:0.25,X:0.125):0.5,(B:0.1,((Y:0.75):0.0625)w:0.2):0.3,D:0.4);";

TEST(PruneTree, KeptPathsKeepTheirLengths) {
    // Keep A, B and D. X goes, and u is left with A alone: A hangs from the root by
    // 0.25 + 0.5 = 0.75. Y goes, and with it z and w, which hold no kept leaf: v is left with
    // B alone, so B hangs by 0.1 + 0.3 = 0.4. The root keeps three children
    // (u, v, D), resolved by one zero-length branch.
    PruneCounts counts;
    NamedTree pruned = prune_tree(readtree(kTree), {"A", "B", "D"}, &counts);
    EXPECT_EQ(counts.leaves_removed, 2);
    EXPECT_EQ(counts.inner_removed, 2);
    EXPECT_EQ(counts.left_single, 2);
    ASSERT_EQ(pruned.nodes.size(), 6u);  // root, u, A, v, B, D
    BinarizeCounts changes;
    EXPECT_EQ(binarytext(pruned, {"A", "B", "D"}, &changes), "((0:0.75,1:0.4):0,2:0.4);");
    EXPECT_EQ(changes.single_children, counts.left_single);
    // Pre-order and parents hold in the result.
    for (size_t i = 1; i < pruned.nodes.size(); i++) {
        const int parent = pruned.nodes[i].parent;
        ASSERT_GE(parent, 0);
        EXPECT_LT(static_cast<size_t>(parent), i);
    }
}

TEST(PruneTree, EdgeCases) {
    PruneCounts counts;
    // Keeping every leaf changes nothing: the tree's own single-child node stays and is counted
    // by the binary form, not by pruning.
    NamedTree all = prune_tree(readtree(kTree), {"A", "X", "B", "Y", "D"}, &counts);
    EXPECT_EQ(all.nodes.size(), readtree(kTree).nodes.size());
    EXPECT_EQ(counts.leaves_removed + counts.inner_removed + counts.left_single, 0);
    // Keeping no leaf leaves no node.
    EXPECT_TRUE(prune_tree(readtree(kTree), {}, &counts).nodes.empty());
    EXPECT_EQ(counts.leaves_removed, 5);
    // When a root child goes, the root is left with one child and hands the root down: the
    // length above the new root drops out, as a root's own length does.
    NamedTree rooted = prune_tree(readtree("((A:1,B:2):3,C:4);"), {"A", "B"}, &counts);
    BinarizeCounts changes;
    EXPECT_EQ(binarytext(rooted, {"A", "B"}, &changes), "(0:1,1:2);");
    EXPECT_EQ(counts.left_single, 1);
    // A sum with more than one non-zero length is written with the fewest digits that read back.
    NamedTree sum = prune_tree(readtree("((A:0.1,X:1):0.05,B:1);"), {"A", "B"}, &counts);
    EXPECT_EQ(binarytext(sum, {"A", "B"}, &changes), "(0:0.15000000000000002,1:1);");
}

}  // namespace

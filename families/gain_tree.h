// families/gain_tree.h -- the prepared tree rooted where the tree as read was rooted, for placing
// the gains of gene families on its branches.
//
// The spectrum is the same wherever the tree is rooted (the gain and loss process is reversible,
// which is why the calculations root it at a leaf), but the branch a family was gained on is a
// question about time: it needs the root. The tree as read has one (the built root, record
// 2n-2, which preparation takes out but leaves in place with its two children and their lengths
// as read); here it is put back as a point on the branch that joins those two children, dividing
// the prepared length in the proportion of the lengths as read.
#pragma once

#include <vector>

#include "tree/tree.h"

namespace tavrigen {

// Nodes are numbered in pre-order from the root (a node, then its first child's subtree, then its
// second's, the children in the order of the tree as read); node 0 is the root. The branch above
// node v is "branch v"; the root's stands for the genes present at the root.
struct GainTree {
    int leaves = 0;
    std::vector<int> parent;          // -1 at the root
    std::vector<int> child1, child2;  // -1 at a leaf
    std::vector<double> length;     // the branch above the node, in the prepared tree's units; 0 at the root
    std::vector<int> leaf_record;   // the Tree's leaf record (0..n-1) of a leaf node, -1 elsewhere
    std::vector<int> node_of_leaf;  // the node of leaf record i
    std::vector<int> leaves_below;  // genomes in the node's subtree
    std::vector<int> postorder;     // children before parents, the root last

    int node_count() const { return static_cast<int>(parent.size()); }
    bool is_leaf(int v) const { return child1[static_cast<size_t>(v)] < 0; }
    // The other child of v's parent; -1 at the root.
    int sibling(int v) const;
};

// The gain tree of a prepared tree (tree/preparation.h: its built root taken out, any later
// rooting, scaled or not). The tree is only read.
[[nodiscard]] GainTree make_gain_tree(const Tree& tree);

}  // namespace tavrigen

// prep/binarize.h -- a named multifurcating tree made rooted, binary and integer-labelled, as Newick.
//
// The rooted binary form keeps every leaf-to-leaf path length:
//  - a node with k > 2 children (the usual unrooted top-level trifurcation among them) keeps
//    its children in text order and joins them as a comb, ((((c1,c2):0,c3):0,...),ck): k-2 new
//    inner nodes on branches of length 0. Where the root lands does not matter to an analysis
//    that treats the tree as unrooted;
//  - an inner node with a single child is merged into its child's branch: the child hangs from
//    the node's parent by the sum of the two lengths (summed top-down in double). A root with a
//    single child hands the root over to that child, whose length then drops out, like the
//    root's own length;
//  - every other length keeps its text exactly as it was read, so a reader of the written tree
//    gets the same number; a missing length becomes "0". A sum of several lengths of which at
//    most one is non-zero keeps that one's text; any other sum is written with the fewest
//    digits that read back as the same double.
// Leaves get the labels of `label_of` (their names looked up); inner-node names are dropped.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "prep/named_newick.h"

struct BinaryNode {
    int child1 = -1;  // -1 for a leaf
    int child2 = -1;
    int label = -1;           // leaves only
    std::string length_text;  // branch to the parent; empty at the root
};

// nodes[root] is the root; every inner node has two children.
struct BinaryTree {
    std::vector<BinaryNode> nodes;
    int root = -1;
};

// What the conversion changed, for the notes of the command.
struct BinarizeCounts {
    long multifurcations = 0;  // nodes with more than two children
    long zero_branches = 0;    // new zero-length branches that resolved them
    long single_children = 0;  // inner nodes with one child, merged away
};

// Converts `tree`. Needs at least two leaves, every leaf's name in `label_of`, and every merged
// sum of lengths within the range of a float (each length alone is, but two of 3e38 are not);
// returns false (and leaves *out unspecified) otherwise. Iterative: any depth is safe.
bool binarize(const NamedTree& tree, const std::unordered_map<std::string, int>& label_of, BinaryTree* out,
              BinarizeCounts* counts);

// The tree as one Newick token without blanks: "(a:la,b:lb)" per inner node, the label and
// length text per leaf, no length at the root, a final ';' (no line break).
std::string binary_newick_text(const BinaryTree& tree);

// The shortest "%.*g" text (at most 17 digits) that strtod reads back as exactly v.
std::string shortest_double_text(double v);

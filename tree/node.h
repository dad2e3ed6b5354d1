// tree/node.h -- the Node record and the node pool that hold one tree.
//
// A tree of n genomes is one pool of 2n-1 records. Leaf i is record i
// (0 <= i < n); records n..2n-2 are inner nodes, 2n-2 being the root as
// built, which remove_built_root takes out so that the analysed tree is unrooted.
//
// Each record holds two views of the tree:
//  - the unrooted tree, as three neighbour slots (relative, lossp, length),
//    every branch stored at both ends with the same length;
//  - the current rooting (parent, child1, child2, dist), derived from the
//    slots by root_subtree and replaced by every later root_subtree.
// Slot searches always try slot 0, then 1, then 2 and take the first match.
// As built (by the Newick reader or the random tree builder) a non-root node
// holds its parent in slot 2 and an inner node its children in slots 0 and 1.
#pragma once

#include <vector>

struct Node {
    int id = 0;              // display number only; never used to find a node
    Node* parent = nullptr;  // towards the current root; empty at the root
    Node* child1 = nullptr;
    Node* child2 = nullptr;
    Node* relative[3] = {};     // neighbour in each slot, or empty
    float lossp[3] = {};        // loss probability towards each neighbour; -1 = not computed
    float length[3] = {};       // branch length to each neighbour
    std::vector<float> pkfhs1;  // distributions of the spectrum recursion, child1 side
    std::vector<float> pkfhs2;  // and child2 side
    std::vector<float> pkfhs;   // the two sides convolved: copies over the node's own genomes
    int marked = 0;             // 0 none, 1 spanning subtree, 2 visited by the loss walk
    float dist = 0.0f;          // distance from the current root
    int isleaf = 0;             // no children when the recursion was initialised
};

// A pool of 2n-1 records, every field zero and every link empty.
std::vector<Node> make_pool(int n);

// tree/heights.h -- tree heights, scaling, and the estimate of the tree's
// real time scale from its branching times. Single precision unless noted.
#pragma once

#include "tavrigen/diagnostics.h"
#include "tree/tree.h"

namespace tavrigen {

// start plus the path length from node up to the current root, summed from
// the node upward from the slot lengths (dist is not read). Adds the warning
// "WARNING: parent is not a neighbor" where a parent is in no slot.
float depth_of_node(Node* node, float start, Diagnostics* diagnostics = nullptr);

// Largest depth_of_node(pool[i], 0) over i < count, never below 0, bit for bit. Keeps the
// rooting; one pass over the parent links where every branch on them is finite and every
// parent a neighbour, leaf by leaf otherwise (with its warnings).
float max_leaf_depth(Node* pool, int count, Diagnostics* diagnostics = nullptr);

// Roots the tree at leaf 0 and returns half the largest leaf depth: the
// root height of an ultrametric tree. Leaves the tree rooted at leaf 0.
float tree_height(Node* pool, int count);

// Expected height of a coalescent tree with k leaves, 2(1 - 1/k), summed in
// float term by term; 0 for k < 2. expected_tree_height(10000) = 1.9997054.
float expected_tree_height(int k);

// Smallest distance from a leaf pool[0..count-1] to target, capped at 1000
// (roots the tree at every one of those leaves in turn). Leaves the tree
// rooted at leaf count-1.
float nearest_leaf_distance(Node* pool, Node* target, int count);

// qsort order for floats, ascending.
int compare_floats(const void* a, const void* b);

// The factor by which the tree's time scale is multiplied. The n-2 inner
// nodes' nearest-leaf distances (nearest_leaf_distance, the same values bit for bit,
// found in two passes over the tree) and half the largest leaf depth, sorted,
// give the intervals between branching times; type 0 returns (n-1) over the
// sum of the intervals weighted by their numbers of lineage pairs; type 1
// weights the first interval by 1/(expected_tree_height(10000) -
// expected_tree_height(n-1)) instead (sampling bias).
// Needs the unrooted tree as remove_built_root leaves it (every branch stored at
// both ends, records n..2n-3 its inner nodes); it roots the tree itself, so
// the rooting in force does not matter. buffer has
// room for n-1 floats and is overwritten. Leaves the tree rooted at leaf n-1
// (leaf 0 when n = 2). For n < 2 returns 1 and touches nothing.
float time_scale_factor(Node* pool, int n, float* buffer, int type);

}  // namespace tavrigen

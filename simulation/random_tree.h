// simulation/random_tree.h -- random coalescent genealogies, and their leaf branches lengthened
// for the sampling-bias model. Every uniform draw is Random::uniform.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "simulation/random.h"
#include "tree/tree.h"

namespace tavrigen {

// Waiting time while c lineages remain, from the uniform draw U: exponential with rate c(c-1)/2.
// The product is formed in 64 bits so that large samples do not overflow it.
inline double coalescent_waiting_time(double U, int c) {
    return (-2.0 * std::log(1.0 - U)) / static_cast<double>(static_cast<int64_t>(c - 1) * c);
}

// The end of a drawn genealogy whose records hold their parent, children and age (in dist):
// each node's slots from them, each branch's length, on both its ends, from the ages; then the
// built root (record 2n-2) taken out and the tree rooted at leaf 0. work is scratch.
void finish_drawn_genealogy(Tree& tree, std::vector<Node*>& work);

// Draws a genealogy of n >= 2 leaves (the tree's size) into the tree: n-1 merger times, then
// 2(n-1) topology picks. Every field of every record is written, so a tree may be reused from
// run to run. Removes the built root (record 2n-2) and leaves the tree rooted at leaf 0. work
// is scratch for n node pointers.
void draw_coalescent_tree(Tree& tree, std::vector<Node*>& work, Random& random);

// Adds x to every leaf branch, seen from both of its ends (a branch joining two leaves grows by
// 2x). Every leaf has one neighbour, as in a drawn genealogy. Leaves the tree rooted at leaf 0.
void lengthen_leaf_branches(Tree& tree, float x);

// Time for m lineages to coalesce down to a, summed in float; m - a draws, none when m <= a.
float draw_extension_time(int a, int m, Random& random);

}  // namespace tavrigen

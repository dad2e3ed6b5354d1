// simulation/random_tree.h -- random coalescent genealogies, and their leaf branches lengthened
// for the sampling-bias model. Every uniform draw is Random::uniform.
#pragma once

#include <vector>

#include "simulation/random.h"
#include "tree/tree.h"

namespace tavrigen {

// Draws a genealogy of n >= 2 leaves (the tree's size) into the tree: n-1 merger times, then
// 2(n-1) topology picks. Every field of every record is written, so a tree may be reused from
// run to run. Removes the built root (record 2n-2) and leaves the tree rooted at leaf 0. work
// is scratch for n node pointers.
void draw_coalescent_tree(Tree& tree, std::vector<Node*>& work, Random& random);

// Adds x to every leaf branch, seen from both of its ends (a branch joining two leaves grows by
// 2x). Leaves the tree rooted at leaf 0.
void lengthen_leaf_branches(Tree& tree, float x);

// Time for m lineages to coalesce down to a, summed in float; m - a draws, none when m <= a.
float draw_extension_time(int a, int m, Random& random);

}  // namespace tavrigen

// simulation/random_tree.h -- random coalescent genealogies in node pools.
// Every uniform draw is gsl_ran_flat(r, 0.0, 1.0).
#pragma once

struct Node;

// Draws a genealogy of n >= 2 leaves into the pool of 2n-1 records: n-1
// merger times, then 2(n-1) topology picks. Removes the built root (record
// 2n-2) and leaves the tree rooted at leaf 0. work holds n node pointers.
void draw_coalescent_tree(Node* pool, Node** work, int n);

// Adds x to every leaf branch, seen from both of its ends (a branch joining
// two leaves grows by 2x). Leaves the tree rooted at leaf 0.
void lengthen_leaf_branches(Node* pool, int n, float x);

// Time for m lineages to coalesce down to a, summed in float; m - a draws,
// none when m <= a.
float draw_extension_time(int a, int m);

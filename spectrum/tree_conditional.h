// spectrum/tree_conditional.h -- the expected gene frequency spectrum given a tree,
// by a recursion over the tree rooted at a leaf.
//
// Results are per unit of theta/rho: out[k-1] * theta / rho is the expected
// number of gene families present in exactly k of the n genomes. All values
// and arithmetic are float, with expf; the summation orders are part of the
// result (inner sums from index 0 upward, nodes added in pre-order).
//
// Callers use this order, with the same n and rho:
//   root_subtree(root, nullptr); init_spectrum_arrays(root, n);
//   compute_side_distributions(root, n, rho); spectrum_from_sides(root, n, out, rho);
// root is pool entry 0, a leaf.
#pragma once

struct Node;

// Resets pkfhs1/pkfhs2 and isleaf of every node below node in the current
// rooting, pre-order. An array holds entries 0..m only, m the number of
// genomes on its side (every entry beyond is zero; 0..count once a value
// that is not finite forced full arrays); a side with a child stays empty
// until compute_side_distributions fills it. A missing side stands for the node's
// own genome: a leaf gets pkfhs1 = (0, 1) and pkfhs2 = (1); the root leaf,
// whose single neighbour is child2, gets pkfhs1 = (0, 1). An empty node is
// ignored.
void init_spectrum_arrays(Node* node, int count);

// Fills pkfhs1/pkfhs2 of every non-leaf node below node for loss rate rho,
// children before parents: entry m is the probability that a gene present at
// the node is in exactly m genomes on that side. Leaf children are not
// visited (their arrays are final after the initialisation), so a second
// call gives the same arrays. Needs isleaf from init_spectrum_arrays.
void compute_side_distributions(Node* node, int count, float rho);

// Adds the contribution of node's subtree to class k into *out.
void add_node_to_spectrum_class(Node* node, int count, float* out, float rho, int k);

// Overwrites out[0..count-1] with the spectrum. Two genomes at distance d
// give (2(1 - e), e) with e = exp(-rho d / 2); rho = 0 gives (0, ..., 0, 1);
// a single genome gives (1). Changes no rooting.
void spectrum_from_sides(Node* root, int count, float* out, float rho);

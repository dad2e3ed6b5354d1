// spectrum/recursion.h -- the expected gene frequency spectrum given a tree,
// by a recursion over the tree rooted at a leaf.
//
// Results are per unit of theta/rho: out[k-1] * theta / rho is the expected
// number of gene families present in exactly k of the n genomes. All values
// and arithmetic are float, with expf; the summation orders are part of the
// result (inner sums from index 0 upward, nodes added in pre-order).
//
// Callers use this order, with the same n and rho:
//   rootTree(root, nullptr); initialize_tree_numeric(root, n);
//   comp_pkfhs_numeric(root, n, rho); treegfs_numeric_fast(root, n, out, rho);
// root is pool entry 0, a leaf.
#pragma once

struct Node;

// Resets pkfhs1/pkfhs2 (entries 0..count) and isleaf of every node below node.
void initialize_tree_numeric(Node* node, int count);

// Fills pkfhs1/pkfhs2 of every non-leaf node below node for loss rate rho,
// children before parents. Leaf arrays are final after the initialisation.
void comp_pkfhs_numeric(Node* node, int count, float rho);

// Adds the contribution of node's subtree to class k into *out.
void addtogfs_numeric(Node* node, int count, float* out, float rho, int k);

// Overwrites out[0..count-1] with the spectrum.
void treegfs_numeric_fast(Node* root, int count, float* out, float rho);

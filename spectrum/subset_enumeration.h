// spectrum/subset_enumeration.h -- the spectrum given a tree by enumerating every
// subset of genomes, from the loss probability of every directed branch.
//
// Same meaning and scale as spectrum/tree_conditional.h; the cost grows as 2^n.
// Callers use this order, with the same rho throughout:
//   root_subtree(&pool[0], nullptr); reset_loss_probabilities(&pool[0]); compute_all_loss_probabilities(pool, n, rho);
//   root_subtree(&pool[0], nullptr); subset_enumeration_spectrum(pool, n, out, rho);
#pragma once

struct Node;

// lossp of node's slot towards neighbour (a child of node in the current
// rooting, or empty), computed and stored if still negative: the probability
// that a gene present at node is lost towards every genome beyond neighbour,
// e p + (1 - e) with e = exp(-rho L / 2) for the branch and p the product of
// neighbour's values towards its children. A value already there is kept
// whatever rho it came from, so reset_loss_probabilities must precede a new rho. With an empty
// neighbour it returns 0 and, while any of node's lossp is negative, sets
// node's empty slots to 0. Iterative: any tree depth is safe.
float branch_loss_probability(Node* node, Node* neighbour, float rho);

// Computes every slot's lossp. Leaves the tree rooted at genome count-1.
void compute_all_loss_probabilities(Node* pool, int count, float rho);

// Loss factor of the walk from genome v up to the marked subtree (marks 1):
// 1 for a marked or already visited node, else marks the path 2 and returns
// the lossp of the marked node's slot towards the side it was entered from,
// or 1 where that side has been counted already.
float loss_to_marked_subtree(Node* v);

// Product of loss_to_marked_subtree over genomes 0..count-1.
float total_loss(Node* pool, int count);

// Enumerates the k-subsets in lexicographic order and adds their
// probabilities into *out, float, in that order. subset has room for k
// indices; depth and start are 0 at the top. Recursion depth is at most k.
void add_subsets_of_size(int* subset, int count, int k, int depth, int start, Node* pool, float* out, float rho);

// Fills out[0..count-1]. Leaves the tree rooted at genome 0, every node marked 1.
void subset_enumeration_spectrum(Node* pool, int count, float* out, float rho);

// spectrum/enumeration.h -- the spectrum given a tree by enumerating every
// subset of genomes, from the loss probability of every directed branch.
//
// Same meaning and scale as spectrum/recursion.h; the cost grows as 2^n.
// Callers use this order, with the same rho throughout:
//   rootTree(&pool[0], nullptr); unprob(&pool[0]); computeprobsall(pool, n, rho);
//   rootTree(&pool[0], nullptr); treegfs(pool, n, out, rho);
#pragma once

struct Node;

// lossp of node's slot towards neighbour (a child of node in the current
// rooting, or empty), computed and stored if still negative.
float computeProbs(Node* node, Node* neighbour, float rho);

// Computes every slot's lossp. Leaves the tree rooted at genome count-1.
void computeprobsall(Node* pool, int count, float rho);

// Loss factor of the walk from genome v up to the marked subtree.
float losstoleaves(Node* v);

// Product of losstoleaves over genomes 0..count-1.
float totalloss(Node* pool, int count);

// Enumerates the k-subsets in lexicographic order and adds their
// probabilities into *out.
void koutofn(int* subset, int count, int k, int depth, int start, Node* pool, float* out, float rho);

// Fills out[0..count-1]. Leaves the tree rooted at genome 0, every node marked 1.
void treegfs(Node* pool, int count, float* out, float rho);

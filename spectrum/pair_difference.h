// spectrum/pair_difference.h -- the expected number of gene families in which
// two genomes of the tree differ, averaged over all pairs.
#pragma once

struct Node;

// Mean over the pairs (i, j), i < j, of 2 theta/rho (1 - exp(-rho d_ij / 2)),
// terms in double, the sum rounded to float after every pair, pairs in the
// order (0,1), (0,2), ..., (n-2,n-1). Leaves the tree rooted at genome n-2.
float differentgenesinapair_giventhetree(Node* pool, int count, float theta, float rho);

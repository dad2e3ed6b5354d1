// spectrum/pair_difference.h -- the expected number of gene families in which two genomes of
// the tree differ, averaged over all pairs.
#pragma once

#include "parallel/thread_pool.h"
#include "tree/tree.h"

namespace tavrigen {

// Mean over the pairs (i, j), i < j, of 2 theta/rho (1 - exp(-rho d_ij / 2)), terms in double,
// the sum rounded to float after every pair, pairs in the order (0,1), (0,2), ..., (n-2,n-1).
// Re-roots a copy of the tree n-1 times; the tree itself is only read. With fewer than two
// genomes there is no pair: 0/0, not a number. rho = 0 gives 0 * inf.
// With threads to use (a large tree): the rootings and the terms are made on them, a few groups
// of rootings ahead of the sum, which still adds them in that order on the calling thread: the
// same result.
float pair_difference_on_tree(const Tree& tree, float theta, float rho, Threads threads = {});

}  // namespace tavrigen

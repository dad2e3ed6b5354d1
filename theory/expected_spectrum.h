// theory/expected_spectrum.h -- the coalescent expectation of the gene
// frequency spectrum of n genomes (no tree involved).
#pragma once

#include "parallel/thread_pool.h"

namespace tavrigen {

// out[k-1] = (theta/k) prod_{m=1..k} (n-m+1)/(n-m+rho) for k = 1..count, in
// logarithms (float sums of double logarithms), then core added to out[n-1].
// Absolute numbers of gene families. Exactly k denominator factors for every
// k, however large rho is. E_1 = theta n / (n-1+rho); the entries sum to
// theta sum_{i<n} 1/(rho+i); theta = 0 gives zeros; rho = 0 makes only
// out[n-1] infinite; n = 1 gives theta/rho. With threads the classes are shared out, each
// summed as on one thread.
void expected_spectrum(float* out, int count, float theta, float rho, float core, Threads threads = {});

}  // namespace tavrigen

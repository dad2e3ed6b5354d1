// theory/expected_spectrum.h -- the coalescent expectation of the gene
// frequency spectrum of n genomes (no tree involved).
#pragma once

// out[k-1] = (theta/k) prod_{m=1..k} (n-m+1)/(n-m+rho) for k = 1..count, in
// logarithms (float sums of double logarithms), then core added to out[n-1].
// Exactly k denominator factors for every k, however large rho is.
void theoGfs_core(float* out, int count, float theta, float rho, float core);

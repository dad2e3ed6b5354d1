// theory/sampling_bias.h -- the expected spectrum when every leaf branch is
// lengthened by the time in which M lineages coalesce down to the n sampled.
#pragma once

#include <cstdint>

// binom(n, k) as a signed 64-bit integer; for n < k prints
// "WARNING: wrong binomial" and returns -1.
int64_t combinations(int n, int k);

// out[i-1] = prod_{j=count+1..M} j(j-1) / (j(j-1) + i rho), in float.
void comp_fnotlost(int count, float* out, float rho, uint64_t M);

// out[i-1] = sum_{j=0..i} (-1)^j binom(i, j) fnotlost_j, fnotlost_0 = 1.
void comp_flost(int count, float* out, const float* fnotlost);

// out[k-1] = the biased spectrum B_k from the neutral spectrum gfs.
// Note the argument order: flost before fnotlost.
void comp_gfs_bias(int count, float* out, const float* gfs, const float* flost, const float* fnotlost,
                   float theta, float rho, float core);

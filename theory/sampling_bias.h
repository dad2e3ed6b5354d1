// theory/sampling_bias.h -- the expected spectrum when every leaf branch is
// lengthened by the time in which M lineages coalesce down to the n sampled.
#pragma once

#include <cstdint>
#include <vector>

#include "theory/extension_loss.h"

namespace tavrigen {

// binom(n, k) as a signed 64-bit integer; -1 for n < k (no caller asks). Factorials for n <= 20; the
// multiplicative form in integers (exact) for 21 <= n <= 66; in double,
// rounded, for n > 66, saturating at INT64_MAX where binom(n, k) exceeds it
// (from binom(67, 33) on). Negative k gives 0.
int64_t binomial_coefficient(int n, int k);

// out[i-1] = prod_{j=count+1..M} j(j-1) / (j(j-1) + i rho), in float: the
// probability that i genes all survive the extension. All 1 for M <= count.
void extension_survival(int count, float* out, float rho, uint64_t M);

// out[i-1] = sum_{j=0..i} (-1)^j binom(i, j) fnotlost_j, fnotlost_0 = 1: the
// probability that i genes are all lost on the extension. Terms in double,
// rounded to float after each one.
void extension_loss(int count, float* out, const float* fnotlost);

// out[k-1] = fnotlost_k (E_k + sum_{m>k} binom(m, k) E_m flost_{m-k}), plus
// (1 - fnotlost_1) n theta / rho in class 1 (genes gained on the n
// extensions) and core in class n; E = gfs is the neutral spectrum of
// expected_spectrum for the same n, theta and rho. rho must be positive.
// Note the argument order: flost before fnotlost.
void biased_spectrum(int count, float* out, const float* gfs, const float* flost, const float* fnotlost,
                     float theta, float rho, float core);

// The sample of n genomes is taken from this many lineages; their coalescence down to the n
// sampled ones lengthens every leaf branch.
inline constexpr int kBiasPopulation = 10000;

// Up to this many genomes the tree's spectrum under sampling bias comes from subset enumeration
// (whose printed digits depend on its arithmetic) and the report keeps its old form; the
// expectation below is the accurate one at every n. extension_survival, extension_loss and
// biased_spectrum above are the float formulas of old: their alternating sum loses every digit
// where rho/n is small (at rho = 0.1 flost_5 is off by a factor of about 2e3), so nothing in the
// program calls them any more.
inline constexpr int kBiasSubsetEnumerationUpTo = 12;

// The whole biased expectation for n genomes taken from kBiasPopulation lineages, in absolute
// counts, core added to class n: extension_biased_spectrum of the neutral spectrum
// (expected_spectrum, core 0) for every n, never negative.
std::vector<float> sampling_bias_expectation(int n, float theta, float rho, float core);

// The same from the loss on the extension at hand (extension_loss with this n and rho and
// kBiasPopulation): a fit asks for it at the same rho again.
std::vector<float> sampling_bias_expectation(int n, float theta, float rho, float core,
                                             const ExtensionLoss& loss);

}  // namespace tavrigen

// theory/extension_loss.h -- survival and loss of genes on the common extension
// of the leaf branches, and the spectrum with that extension, accurate for
// samples of any size.
#pragma once

#include <cstdint>
#include <vector>

namespace tavrigen {

// The extension T is the time in which `population` lineages coalesce down
// to the n sampled: a sum of independent exponential epochs of rates
// j(j-1)/2, j = n+1..population. Every gene present at its start is lost at
// rate rho/2, independently of the others. For i = 1..n:
//   fnotlost_i = E[exp(-i rho T/2)]       = prod_j j(j-1) / (j(j-1) + i rho)
//   flost_i    = E[(1 - exp(-rho T/2))^i] = sum_{l=0..i} (-1)^l binom(i,l) fnotlost_l
// The alternating sum is never formed: flost comes from the pure-death chain
// of the i genes run epoch by epoch, a recursion in which every step is a
// convex combination of positive numbers. The weights of each step are
// rounded to double once, the probabilities carried in long double for its
// range: relative error about 1e-13 at n = 1000 (population 10000); values
// below the long double range (about 1e-4950) come out as 0, which leaves
// the spectrum below unaffected while 2^n stays far below 1e4900 (that is,
// for n up to about 16000; with population 10000 every n >= 10000 has no
// extension at all). Entry i sits at index i-1.
struct ExtensionLoss {
    std::vector<double> log_notlost;  // log fnotlost_i; -infinity for 0
    std::vector<double> log_lost;     // log flost_i; -infinity for 0
};

// Both sequences for i = 1..n (natural logarithms, kept in double so that
// neither the tiny flost of large i nor the huge binomials that meet them
// leave the range). population <= n means no extension: every fnotlost_i is
// 1 and every flost_i 0; so does rho <= 0 (nothing is lost). n <= 0 gives
// empty vectors. Cost: n (population - n) long double steps, about 9 million
// for n = 1000 and population 10000; nothing for n >= population.
ExtensionLoss extension_loss(int n, float rho, uint64_t population);

// The chain's own long double values that both functions here round:
// notlost[i] = fnotlost_i and lost[i] = flost_i for i = 0..n (entry 0 is 1
// and 0), vectors of one entry for n <= 0. The weights of four epochs are
// formed at once, in AVX registers where the processor has them and `wide` is
// set, else in SSE2 ones: the same correctly rounded operations either way,
// so the same bits.
struct ExtensionChain {
    std::vector<long double> notlost;
    std::vector<long double> lost;
};
ExtensionChain extension_chain(int n, float rho, uint64_t population, bool wide = true);

// The same rounded to float: notlost[i-1] = fnotlost_i and lost[i-1] =
// flost_i for i = 1..n; values below the float range round to 0 (or to a
// subnormal). Either pointer may be null when that array is not wanted.
void extension_loss_probabilities(int n, float rho, uint64_t population, float* notlost, float* lost);

// out[k-1] = B_k for k = 1..n, the expected spectrum under sampling bias:
//   B_k = fnotlost_k (E_k + sum_{m=k+1..n} binom(m,k) E_m flost_{m-k})
//         + [k = 1] (1 - fnotlost_1) n theta / rho + [k = n] core
// with E = gfs the neutral spectrum of theoGfs_core for the same n, theta and
// rho. Every term is formed in logarithms and summed relative to the largest
// one in double, so neither binom(m,k) (beyond 2^63 from m = 67 on) nor the
// alternating sum can spoil it; relative error about 1e-12 before the final
// rounding to float. An entry of gfs that is not positive counts as 0, so
// with theta, core >= 0 and rho > 0 the result is never negative. Cost:
// extension_loss plus n^2/2 exponentials.
void extension_biased_spectrum(int n, const float* gfs, float theta, float rho, float core,
                               uint64_t population, float* out);

// The same from probabilities already at hand (`loss` must come from
// extension_loss with this n and rho): the simulation test computes them
// once for all its runs.
void extension_biased_spectrum(int n, const float* gfs, float theta, float rho, float core,
                               const ExtensionLoss& loss, float* out);

}  // namespace tavrigen

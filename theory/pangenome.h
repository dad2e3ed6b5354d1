// theory/pangenome.h -- expected pangenome sizes under the coalescent.
#pragma once

#include <cstdint>

#include "parallel/thread_pool.h"
#include "tavrigen/progress.h"

namespace tavrigen {

// core + theta * sum_{i=0..N-1} 1/(rho + i), in long double, rounded to
// float: the expected pangenome size of N genomes. For N > 10000 it reports
// its progress: kStart, one kStep for every i that is a multiple of N/50 (50
// when 50 divides N, else 51), kEnd. From N = 10^8 on the sum comes from
// pangenome_sum_digamma, with the same progress. rho = 0 gives an infinite
// size. N = 0 gives core.
float pangenome_size(float theta, long double rho, uint64_t N, float core,
                     const ProgressCallback* progress = nullptr);

// sum_{i=0..N-1} 1/(rho + i), term by term in increasing i, in long double.
// With a progress callback it reports kStep for every i that is a multiple
// of N/50.
long double pangenome_sum_terms(long double rho, uint64_t N, const ProgressCallback* progress = nullptr);

// The same sum as psi(rho + N) - psi(rho) in long double: the terms up to
// rho + i >= 20 one by one, the rest from the asymptotic series of digamma;
// agrees with pangenome_sum_terms to about 1e-15 relative. When more than a
// million terms have rho + i <= -20 (a very negative rho), those come from
// the series as well, so that any rho and N take constant time.
long double pangenome_sum_digamma(long double rho, uint64_t N);

// theta * sum_{i=1..K} (1/i) prod_{j=1..i} (N-j+1)/(N-j+rho): the genes
// present in at most K of N genomes, core excluded.
float genes_in_at_most(float theta, float rho, uint64_t N, uint64_t K);

// theta * integral_eps^1 x^-1 (1-x)^(rho-1) dx, the genes present in more
// than a fraction eps of the population, core excluded; theta * I in long
// double, rounded to float, I a float. I is the trapezoid rule with 10^6
// steps, except for 0 < rho < 1 and 0 < eps < 1: there the persistent_integrand is
// infinite at x = 1 (the trapezoid would return infinity for a finite
// integral), and I comes from an adaptive rule for the algebraic end-point
// singularity, relative accuracy about 1e-10 before rounding. rho <= 0
// gives an infinite value, as the integral is. With threads the trapezoid's values are made on
// them and summed in order on the calling thread: the same bits as without.
float persistent_pangenome_size(float theta, float rho, float eps, Threads threads = {});

// Trapezoid rule for f(., param) over [a, b] with `steps` subintervals, the interior values
// summed in double one after another from a on.
float trapezoid_integral(float (*f)(float, float), float a, float b, int steps, float param);

// The same sum with the values f(x) made on `threads` first (a report's 10^6 values of the
// persistent integrand are some 20 ms on one thread), then added in the same order: the same bits
// as trapezoid_integral, which stays the reference.
float trapezoid_integral_on_threads(float (*f)(float, float), float a, float b, int steps, float param,
                                    Threads threads);

// 1 / (x (1-x)^(1-rho)), exponent in float, the rest in double. At x = 1:
// 0 for rho > 1, 1 for rho = 1, infinite for rho < 1.
float persistent_integrand(float x, float rho);

}  // namespace tavrigen

// estimation/time_scale.h -- the error of the time scale that the default scaling estimates
// from the tree's branching times, for the bootstrap intervals of theta and rho.
//
// With the default scaling the tree is brought to the coalescent's time unit by the factor
// (n-1) / sum_k C(k,2) T_k, T_k the interval during which the tree has k lineages
// (time_scale_factor in tree/heights.h). On a coalescent tree each C(k,2) T_k is an
// exponential with mean 1 in the true unit, and the n-1 of them are independent, so the
// estimated unit over the true unit, u = sum_k C(k,2) T_k / (n-1), is Gamma with shape n-1 and
// scale 1/(n-1), whatever the true unit (the input's branch lengths may be substitutions per
// site). u is independent of the scaled tree (the intervals' proportions and the topology do
// not depend on their sum), so the tree the program sees is the true tree divided by an
// unknown u of known distribution. The data fitted on it give theta u and rho u: theta and rho
// in the true unit are the estimates divided by u. Each bootstrap replicate therefore divides
// its refitted theta and rho by a draw of u of its own; theta/rho, the core and the genes per
// genome do not depend on the unit and keep their intervals. The true height is the estimated
// height times u, so its 95 % interval is the estimate times the 2.5 % and 97.5 % quantiles of
// u, exactly (for an ultrametric tree under the coalescent).
#pragma once

#include <gsl/gsl_rng.h>

namespace tavrigen {

// The estimated time unit over the true one for a tree of n >= 2 genomes: Gamma with shape n-1
// and scale 1/(n-1) (mean 1, variance 1/(n-1)). p-quantile, 0 < p < 1.
double time_unit_ratio_quantile(int n, double p);

// Replicate r's draw of that ratio, from a generator of its own (type rng_type, seeded from
// seed and r, apart from the seed of the replicate's spectrum), so the replicate's spectrum and
// refit are those of a run on a known time scale. 1 when n < 2.
double time_unit_ratio_draw(int n, const gsl_rng_type* rng_type, unsigned long seed, int replicate);

// The true height's 95 % interval for a tree whose height on the estimated time scale is
// height: height times the 2.5 % and 97.5 % quantiles of the ratio.
struct HeightInterval {
    double estimate = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};
HeightInterval height_interval(int n, double height);

}  // namespace tavrigen

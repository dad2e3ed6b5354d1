// estimation/fit.h -- fits theta and rho to the observed spectrum by
// minimising the negative Poisson log-likelihood with GSL's Nelder-Mead
// simplex (nmsimplex2), started from moment estimates.
//
// The minimiser's point is (rho, theta), in that order everywhere. The fit
// prints its progress lines and warnings on standard output.
#pragma once

#include <gsl/gsl_vector.h>

#include "estimation/params.h"

// Moment start point (rho0, theta0) of the spectrum, clamped to
// rho0 in [0.1, 20] and theta0 in [50, 10000] (a NaN passes unchanged).
void moment_start(const Params& params, float* theta0, float* rho0);

// Fits theta and rho to params->gfs on the tree, the likelihood over classes
// 1..n-1 (1..n with -z) with means theta/rho times the tree spectrum.
// At most 100 iterations, tolerance 0.1 on the simplex size; one progress
// line per iteration. Writes both outputs whether or not the fit converged.
// Where the objective is not finite at the start point or at a corner of the
// first simplex, prints "WARNING: likelihood is not finite at the starting
// point - theta and rho are not estimated" and returns the start point.
// Leaves the tree rooted at leaf 0, its arrays for the last rho evaluated.
void fit_on_tree(float* theta, float* rho, Params* params);

// The same fit (start point, steps, cap, messages) against the sampling-bias
// spectrum with core 0, which holds absolute counts: the Poisson means are
// its entries themselves. Reads no tree.
void fit_sampling_bias(float* theta, float* rho, Params* params);

// The fit itself, for any objective of the same form (the two estimators
// above, and the benchmarks' straightforward objective).
void fit_with_objective(float* theta, float* rho, Params* params,
                        double (*objective)(const gsl_vector*, void*));

// Objectives in GSL's multimin form; params is the Params block.
double objective_on_tree(const gsl_vector* x, void* params);
double objective_sampling_bias(const gsl_vector* x, void* params);

// Negative Poisson log-likelihood over the first count classes, means
// (shape * theta) / rho in float, terms summed in double.
double neg_log_likelihood(const float* obs, const float* shape, int count, float theta, float rho);

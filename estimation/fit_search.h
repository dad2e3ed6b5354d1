// estimation/fit_search.h -- the maximum of the likelihood, not a maximum: a wider search after
// the simplex of fit.h, and the likelihood kept finite wherever the model's is.
//
// The simplex of fit_with_objective runs as it always has, and its point stays the result
// unless the search finds a point better by more than kSearchGain in log-likelihood (or the
// simplex found no point with a finite likelihood, or one with theta or rho not positive). The
// search works on log rho and log theta, so that both stay positive:
//  1. the profile likelihood over rho on a log-spaced grid (theta at its best for each rho,
//     which has a closed form: the Poisson means are theta times a shape that depends on rho
//     only), each local minimum of the grid refined by Brent's method on log rho; a profile
//     that still rises at an end of the grid is followed outwards, and where it keeps rising
//     the fit says that rho has no finite, positive maximum (edge); the profile that rises all
//     the way to rho = 0 is flagged whichever point is reported, also where the simplex's point
//     lies less than kSearchGain below that limit;
//  2. the best of those points and of the simplex's point, polished by the simplex on
//     (log rho, log theta) with steps relative to the values, restarted from its end point
//     until a restart gains less than kRestartGain.
// Nothing here prints.
#pragma once

#include <vector>

#include "estimation/fit.h"

namespace tavrigen {

// The two likelihoods that are fitted.
enum class FitModel {
    kOnTree,        // means theta/rho times the tree spectrum (fit_on_tree)
    kSamplingBias,  // means the sampling-bias expectation with core 0 (fit_sampling_bias)
};

// A gain in log-likelihood above this replaces the simplex's point.
inline constexpr double kSearchGain = 0.5;
// The polishing simplex is restarted until it gains less than this.
inline constexpr double kRestartGain = 1e-3;

// The objective of the model (negative log-likelihood without ln(obs!)) at (rho, theta): the
// single-precision value of objective_on_tree / objective_sampling_bias where that is finite,
// else the value from long double spectra (tree) or double terms (sampling bias) that treat a
// class without genes as its mean alone. +infinity where rho or theta is not positive and
// finite, or where the model itself gives genes a mean of 0.
double model_objective(FitContext& context, FitModel model, float rho, float theta);

// The log-likelihood of an objective value: -value - sum of ln(obs!) over the likelihood's
// classes (lgamma(obs + 1) for counts that are not whole).
double log_likelihood_of(const FitData& data, double objective_value);

// The full log-likelihood at (rho, theta) in long double throughout (the tree spectrum of
// tree_spectrum_extended, or the sampling-bias expectation's float means), for showing: the
// single-precision objective carries rounding noise of the order of the counts times 1e-7.
double log_likelihood_at(const FitData& data, FitModel model, float rho, float theta);

// theta at its best for loss rate rho (the mean total equals the observed total over the
// likelihood's classes); NaN where the model gives those classes no weight.
float profile_theta(FitContext& context, FitModel model, float rho);

// Where the profile likelihood has no maximum at a positive, finite rho.
enum class FitEdge {
    kNone,
    kRhoTowardsZero,      // it still rises as rho goes towards 0
    kRhoTowardsInfinity,  // it still rises as rho grows (genes nearly all in single genomes)
};

struct SearchedFit {
    FitResult simplex;         // the simplex as fit_with_objective ran it (its steps are printed)
    double simplex_value = 0;  // the model objective at the simplex's point; +inf when it has none
    float theta = 0.0f;        // the reported point
    float rho = 0.0f;
    double value = 0;        // the model objective there
    bool replaced = false;   // the search's point replaced the simplex's
    bool estimated = false;  // the reported point has a finite likelihood
    // kRhoTowardsZero: at the smallest rho the search tries (its grid's lower end followed out
    // by 12 steps) the profile, in long double, is within kRestartGain of the best point found
    // and of the profile on the grid, and it is not flat; then rho and the core at the reported
    // point are no estimates.
    // kRhoTowardsInfinity: the search's point replaced the simplex's beyond the grid's upper end
    // and the profile a decade further is no lower.
    FitEdge edge = FitEdge::kNone;
};

// The simplex fit of the model, then the search. With replaced false the reported point is the
// simplex's point exactly.
[[nodiscard]] SearchedFit fit_and_search(const FitData& data, FitModel model);

// The profile likelihood maximised by Brent's method on log rho, started at rho0 with a bracket
// widened from it until the profile rises on both sides: what each bootstrap replicate uses,
// near the point its data were simulated from. estimated false when no finite bracket is found.
[[nodiscard]] SearchedFit fit_profile_from(const FitData& data, FitModel model, float rho0);

}  // namespace tavrigen

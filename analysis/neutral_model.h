// analysis/neutral_model.h -- the neutral model's figures in the order the neutral stage takes
// them: how the fit ended, the two expected spectra, what a given core says against the data and
// the -B intervals with the time scale's row. Nothing here prints.
#pragma once

#include <cstddef>
#include <vector>

#include <gsl/gsl_rng.h>

#include "estimation/bootstrap.h"
#include "estimation/fit.h"
#include "estimation/fit_search.h"
#include "tree/tree.h"

namespace tavrigen {

// How the whole fit ended, as the results file gives it.
struct FitOutcome {
    // A point the search found counts as converged, but a simplex stopped at its cap says so, as
    // its warning does.
    FitStatus status = FitStatus::kConverged;
    FitEdge edge = FitEdge::kNone;
    size_t steps = 0;  // iterations of the first simplex
};
[[nodiscard]] FitOutcome fit_outcome(const SearchedFit& fit);

// The spectra of rates theta and rho for n genomes: the coalescent expectation (core 0) and the
// spectrum given the tree per unit of theta/rho; on threads where given, the same values.
struct NeutralSpectra {
    std::vector<float> expected;
    std::vector<float> on_tree;
};
[[nodiscard]] NeutralSpectra neutral_spectra(const Tree& tree, int n, float theta, float rho,
                                             Threads threads = {});

// The log-likelihood of theta and rho as the results file gives it: the fit's objective at the
// point for the observed spectrum gfs, over the classes of data, with its sign turned and the
// data's own term -sum log(k!) added; on_tree the spectrum given data's tree per unit of
// theta/rho. Where single precision overflows (the spectrum's classes underflow to 0 at a large
// rho) it comes from long double spectra on data's tree.
[[nodiscard]] double fit_log_likelihood(const FitData& data, const std::vector<float>& gfs,
                                        const std::vector<float>& on_tree, float theta, float rho);

// What the core the data give (from_data) says of a core the user set: a higher or a lower one
// would fit better where they are more than 5 families apart.
enum class CoreAdvice { kNone, kHigherFitsBetter, kLowerFitsBetter };
[[nodiscard]] CoreAdvice core_advice(float from_data, float given);

// -B for the neutral fit to data: `replicates` data sets on data's tree at theta, rho and core,
// each refitted, on `threads` threads (0: every core), the replicates' generators of rng_type
// seeded from seed. With time_scale_estimated (the default scaling) the intervals of theta and rho
// carry the time scale's error and a last row gives the height H1 of the n genomes with its
// interval.
[[nodiscard]] BootstrapIntervals neutral_bootstrap_intervals(const FitData& data, float theta, float rho,
                                                             float core, int replicates, int threads,
                                                             bool time_scale_estimated, float H1,
                                                             const gsl_rng_type* rng_type,
                                                             unsigned long seed);

}  // namespace tavrigen

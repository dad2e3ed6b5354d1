// analysis/neutral_model.cpp -- the neutral model's figures for the neutral stage.
#include "analysis/neutral_model.h"

#include <cmath>

#include "estimation/time_scale.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"

namespace tavrigen {

// Turns a finished neutral fit into the figures reported for it: how it ended, its spectra, its
// log-likelihood, advice on a given core and bootstrap intervals. The functions keep no state
// between calls. The tree spectrum that neutral_spectra fills is in the form fit_log_likelihood
// takes as on_tree.
FitOutcome fit_outcome(const SearchedFit& fit) {
    FitOutcome outcome;
    // With replaced set, a stalled simplex is reported as converged, while kIterationCap passes
    // through unchanged.
    outcome.status = fit.replaced && fit.simplex.status != FitStatus::kIterationCap ? FitStatus::kConverged
                                                                                    : fit.simplex.status;
    outcome.edge = fit.edge;
    outcome.steps = fit.simplex.steps.size();
    return outcome;
}

NeutralSpectra neutral_spectra(const Tree& tree, int n, float theta, float rho, Threads threads) {
    NeutralSpectra spectra;
    // Both vectors need their n elements first, since the calls below write through raw pointers.
    spectra.expected.assign(static_cast<size_t>(n), 0.0f);
    spectra.on_tree.assign(static_cast<size_t>(n), 0.0f);
    expected_spectrum(spectra.expected.data(), n, theta, rho, 0.0f, threads);
    SpectrumWorkspace ws;
    ws.threads = threads;
    tree_spectrum(tree, rho, ws, spectra.on_tree.data());
    return spectra;
}

double fit_log_likelihood(const FitData& data, const std::vector<float>& gfs,
                          const std::vector<float>& on_tree, float theta, float rho) {
    const int classes = likelihood_classes(data);
    // The factorial term depends on neither theta nor rho, so it shifts the value without moving
    // the maximum.
    double log_likelihood = -neg_log_likelihood(gfs.data(), on_tree.data(), classes, theta, rho) -
                            log_factorial_sum(gfs.data(), classes);
    // Without a tree, or when the wider result is not finite either, the non-finite value is
    // returned as it stands.
    if (!std::isfinite(log_likelihood) && data.tree != nullptr) {
        const double wide = log_likelihood_at(data, FitModel::kOnTree, rho, theta);
        if (std::isfinite(wide)) log_likelihood = wide;
    }
    return log_likelihood;
}

CoreAdvice core_advice(float from_data, float given) {
    const double core = static_cast<double>(given);
    // Strict comparison: from_data 1500 against a given 1494 advises higher (1495 > 1494), but
    // against 1495 gives kNone.
    if (static_cast<double>(from_data) - 5.0 > core) return CoreAdvice::kHigherFitsBetter;
    if (core > static_cast<double>(from_data) + 5.0) return CoreAdvice::kLowerFitsBetter;
    return CoreAdvice::kNone;
}

BootstrapIntervals neutral_bootstrap_intervals(const FitData& data, float theta, float rho, float core,
                                               int replicates, int threads, bool time_scale_estimated,
                                               float H1, const gsl_rng_type* rng_type, unsigned long seed) {
    BootstrapSetup setup = make_bootstrap_setup(data, theta, rho, core, rng_type, seed);
    // Has to be set before bootstrap_intervals runs on this setup.
    setup.time_scale_estimated = time_scale_estimated;
    BootstrapIntervals intervals = bootstrap_intervals(setup, replicates, threads);
    if (time_scale_estimated) {
        // Uses only n and H1, so this row does not depend on the replicates.
        const HeightInterval h = height_interval(data.n, static_cast<double>(H1));
        intervals.rows.push_back({"tree_height", h.estimate, h.lower, h.upper});
    }
    return intervals;
}

}  // namespace tavrigen

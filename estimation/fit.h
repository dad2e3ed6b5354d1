// estimation/fit.h -- fits theta and rho to the observed spectrum by minimising the negative
// Poisson log-likelihood with GSL's Nelder-Mead simplex (nmsimplex2), started from moment
// estimates.
//
// The minimiser's point is (rho, theta), in that order everywhere. GSL's errors must reach the
// fit as values (tavrigen/gsl_errors.h): a simplex that meets a value that is not finite ends. The fit prints
// nothing: its steps and its outcome come back in the result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <gsl/gsl_vector.h>

#include "parallel/thread_pool.h"
#include "spectrum/tree_conditional.h"
#include "theory/extension_loss.h"
#include "tree/tree.h"

namespace tavrigen {

// What the fit is fitted to.
struct FitData {
    int n = 0;                   // number of genomes
    const Tree* tree = nullptr;  // the prepared input tree, rooted at leaf 0
    std::vector<float> gfs;      // observed spectrum, class k at k-1
    bool include_core = false;   // class n enters the likelihood (option -z)
    // Threads the spectra may share their work among, of the run's pool (none: the calling
    // thread alone); each output is still summed by one thread in its own order, so the fit does
    // not depend on them.
    int threads = 1;
    ThreadPool* pool = nullptr;
    Threads spectrum_threads() const { return {pool, threads}; }
};

// One iteration of the simplex: its number (from 1), the best point and value so far, the
// simplex size, and whether the size test passed at this step.
struct FitStep {
    size_t iteration = 0;
    double rho = 0.0;
    double theta = 0.0;
    double value = 0.0;
    double size = 0.0;
    bool converged = false;
};

enum class FitStatus {
    kConverged,         // the simplex size fell below the tolerance
    kIterationCap,      // 100 iterations without converging; the best point is returned
    kStalled,           // the minimiser could not go on (a non-finite value met in a step)
    kNotFiniteAtStart,  // the objective is not finite at the start point or a first corner
};

struct FitResult {
    float theta = 0.0f;
    float rho = 0.0f;
    FitStatus status = FitStatus::kConverged;
    std::vector<FitStep> steps;
    double final_size = 0.0;  // simplex size at the last step
};

// The long double spectra (spectrum/extended_spectrum.h) a fit made last, by loss rate: the
// search asks for the spectrum at the same rho again (the profile's theta and then the
// objective at that point; Brent's method and the polish return to their points), and at large
// n one takes seconds. The spectrum is a function of the tree and rho alone.
struct ExtendedSpectra {
    static constexpr size_t kKept = 20;
    std::vector<long double> rho;                    // newest last
    std::vector<std::vector<long double>> spectrum;  // of rho[i]
};

// The loss on the extension (theory/extension_loss.h) a sampling-bias fit made last, by loss
// rate: the profile's theta and the objective at the same rho each need it, and so do Brent's
// method and the polish returning to their points; its chain is most of the fit's time. It is a
// function of n and rho alone.
struct KeptExtensionLoss {
    static constexpr size_t kKept = 20;
    std::vector<float> rho;           // newest last
    std::vector<ExtensionLoss> loss;  // of rho[i]
};

// The float spectra a fit made last, by the bits of their loss rate (shape_at): the profile's
// theta and the objective at the same rho, the search's returns to a point and the points made
// ahead of the simplex each make it once.
struct KeptShapes {
    static constexpr size_t kKept = 32;
    std::vector<uint32_t> rho_bits;         // newest last
    std::vector<std::vector<float>> shape;  // of rho_bits[i]
};

// What an objective is handed: the data, and a workspace of its own for the tree spectrum.
struct FitContext {
    FitContext() = default;
    // For data, its spectra on as many threads as the data allow, or on `threads`.
    explicit FitContext(const FitData& d) : FitContext(d, d.spectrum_threads()) {}
    FitContext(const FitData& d, Threads t) : data(&d), threads(t) { spectrum.threads = t; }

    const FitData* data = nullptr;
    Threads threads;  // what its spectra may use
    SpectrumWorkspace spectrum;
    KeptShapes shapes;
    ExtendedSpectra extended;
    KeptExtensionLoss extension;
    // The contexts of evaluate_ahead, kept with their workspaces for the next time; while they
    // evaluate, each finds what its parent has kept too (the parent is not changed meanwhile).
    std::vector<std::unique_ptr<FitContext>> ahead;
    const FitContext* parent = nullptr;
    // False in the contexts of evaluate_ahead where a long double spectrum would share its work
    // out: side by side on a share of the threads each would take as long as all of them one
    // after the other. Their objectives are then infinite where they need one.
    bool make_long_double = true;
};

// evaluate(i, c) for i = 0..count-1 side by side on context's threads, each with a context c of
// its own on a share of them, and what they made (spectra, losses) kept in context's caches,
// where the objective finds it. For evaluations whose values are thrown away: only what they
// leave in the caches is used, and that is the same as context would make itself.
void evaluate_ahead(FitContext& context, size_t count,
                    const std::function<void(size_t, FitContext&)>& evaluate);

// What `from` has kept (spectra, losses) added to what `into` keeps, and taken from `from`.
void take_kept(FitContext& into, FitContext& from);

// The float spectrum of context's tree at rho (tree_spectrum), made again only for another rho:
// the same values as made afresh.
const std::vector<float>& shape_at(FitContext& context, float rho);

// sampling_bias_expectation(n, theta, rho, 0) for context's data, its loss on the extension made
// once for the last few rho asked for: the same values as made afresh.
std::vector<float> bias_expectation_at(FitContext& context, float theta, float rho);

// Whether a simplex of the fit to data makes the points its steps may ask for ahead, side by
// side on its threads (estimation/simplex_lookahead.h): with threads, for the sampling-bias fit
// (whose losses take milliseconds each) and for trees of kLookaheadGenomes or more (below that a
// spectrum takes less than handing it to a thread).
inline constexpr int kLookaheadGenomes = 1000;
bool worth_looking_ahead(const FitData& data, bool sampling_bias);

// An objective in GSL's multimin form; its parameter block is a FitContext.
using Objective = double (*)(const gsl_vector* x, void* context);

// Moment start point (rho0, theta0) of the spectrum, clamped to rho0 in [0.1, 20] and theta0
// in [50, 10000] (a NaN passes unchanged).
void moment_start(const FitData& data, float* theta0, float* rho0);

// Fits theta and rho to data.gfs on the tree, the likelihood over classes 1..n-1 (1..n with
// include_core) with means theta/rho times the tree spectrum. At most 100 iterations,
// tolerance 0.1 on the simplex size. Where the objective is not finite at the start point or at
// a corner of the first simplex, status kNotFiniteAtStart and the start point as the result.
// The tree is only read.
[[nodiscard]] FitResult fit_on_tree(const FitData& data);

// The same fit (start point, steps, cap) against the sampling-bias spectrum with core 0, which
// holds absolute counts: the Poisson means are its entries themselves. Reads no tree.
[[nodiscard]] FitResult fit_sampling_bias(const FitData& data);

// The fit itself, for any objective of the same form (the two fits above, and the benchmarks'
// straightforward objective); its spectra on data's threads, or on `threads`.
[[nodiscard]] FitResult fit_with_objective(const FitData& data, Objective objective);
[[nodiscard]] FitResult fit_with_objective(const FitData& data, Objective objective, Threads threads);

// The objectives of the two fits.
double objective_on_tree(const gsl_vector* x, void* context);
double objective_sampling_bias(const gsl_vector* x, void* context);

// Negative Poisson log-likelihood over the first count classes, means (shape * theta) / rho in
// float, terms summed in double.
double neg_log_likelihood(const float* obs, const float* shape, int count, float theta, float rho);

// The classes that enter the likelihood: n-1, or n with include_core.
inline int likelihood_classes(const FitData& data) { return data.include_core ? data.n : data.n - 1; }

// sum of ln(k!) over the first `classes` counts k, in double, class 1 first: the data's own term
// of the Poisson log-likelihood, which the fits' objectives leave out; the FitData form sums
// over the classes that enter its likelihood.
double log_factorial_sum(const float* counts, int classes);
double log_factorial_sum(const FitData& data);

}  // namespace tavrigen

// estimation/bootstrap.h -- confidence intervals by the parametric bootstrap on the given tree.
//
// Data sets are simulated from the fitted theta, rho and core on the prepared tree itself: the
// class counts of the model given the tree are independent Poisson counts with means theta/rho
// times the tree spectrum (the same distribution as the gene-level process of gains at rate
// theta/2 and losses at rate rho/2 per gene along the branches, with Poisson(theta/rho) genes at
// the root), and the core is added to class n. Each data set is refitted by maximising the same
// likelihood, and the intervals are the 2.5 % and 97.5 % percentiles of the refitted values.
// The core is class n less the dispensable genes the fit expects there (m), so its error is
// m's error and class n's Poisson noise; the plain percentiles of the refitted cores would put
// the interval on the wrong side of the estimate, and their reflection about it is too narrow
// where the fit's m is low: m's error is relative, larger where m is larger, and a data set
// whose m came out low (its core high) gets replicates of a narrow spread. So each replicate
// gives the core the data would have if the truth's m were m over the replicate's ratio of its
// fitted m to the data's, with class n's noise scaled to that m; the interval is the
// percentiles of those. Where the replicates' m stay close to the data's, this is to first
// order the refitted cores reflected about the estimate.
//
// Where the time scale is itself estimated from the tree (the default scaling), each replicate
// also divides its theta and rho by a draw of that estimate's error (estimation/time_scale.h);
// otherwise the intervals hold for the tree's time scale as given.
//
// Each replicate draws from a generator of its own, seeded from the run's seed and the
// replicate's number, and uses workspaces of its own; the tree is only read. So replicates can
// run in any order or at once, and the intervals do not depend on how the work is split.
#pragma once

#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gsl/gsl_rng.h>

#include "estimation/fit.h"
#include "estimation/fit_search.h"

namespace tavrigen {

// What every replicate starts from. data is the data as fitted (n, tree, include_core); its
// spectrum is replaced in each replicate.
struct BootstrapSetup {
    const FitData* data = nullptr;
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
    std::vector<float> means;  // Poisson mean of each class: (theta * tree spectrum) / rho
    const gsl_rng_type* rng_type = nullptr;
    unsigned long seed = 0;
    bool time_scale_estimated = false;  // the tree's unit is estimated: see estimation/time_scale.h
};

// The setup for the fitted point on data's tree (the tree spectrum computed once here).
[[nodiscard]] BootstrapSetup make_bootstrap_setup(const FitData& data, float theta, float rho, float core,
                                                  const gsl_rng_type* rng_type, unsigned long seed);

// The seed of replicate r's generator: the run's seed and r mixed by splitmix64.
unsigned long replicate_seed(unsigned long seed, int replicate);

// One replicate's simulated spectrum (n classes) from its own generator. Class n is the Poisson
// count plus the core, which may make it negative when the core is. Empty when a class mean
// exceeds kLargestDrawableMean: such a count cannot be drawn (the draw would not end), and the
// replicate is left out as one that could not be fitted.
[[nodiscard]] std::vector<float> bootstrap_spectrum(const BootstrapSetup& setup, int replicate);

struct BootstrapEstimate {
    bool fitted = false;  // the refit found a point with a finite likelihood
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
    double time_unit_ratio = 1.0;  // theta and rho are divided by it in the intervals
    // The replicate's class n; not a number where it is not known, and the core's interval then
    // takes the replicate's core reflected about the estimate.
    float in_all = std::numeric_limits<float>::quiet_NaN();
};

// Replicate r: its spectrum, refitted (the profile likelihood maximised from the fitted rho, the
// whole search of fit_and_search where that finds no bracket), and its core, as the program
// computes the core of the data: class n minus the mean the fitted point gives it.
[[nodiscard]] BootstrapEstimate bootstrap_replicate(const BootstrapSetup& setup, int replicate);

// One row of the intervals: the estimate from the data and the 95 % percentile interval.
struct BootstrapInterval {
    std::string name;
    double estimate = 0.0;
    double lower = 0.0;
    double upper = 0.0;
};

struct BootstrapIntervals {
    int replicates = 0;
    int failed = 0;                       // replicates whose refit failed; left out of the percentiles
    std::vector<BootstrapInterval> rows;  // theta, rho, core, theta_over_rho, genes_per_genome
};

// The p-quantile (0 <= p <= 1) of sorted values, interpolated linearly between order
// statistics at (count - 1) p; NaN for no values.
double percentile_of_sorted(const std::vector<double>& sorted, double p);

// The intervals from the replicates' estimates (in replicate order; failed ones skipped).
[[nodiscard]] BootstrapIntervals bootstrap_intervals_from(const BootstrapSetup& setup,
                                                          const std::vector<BootstrapEstimate>& estimates);

// The one replicate loop of the parametric bootstraps on the given tree (-B, -G, -k 2):
// replicate(r) for r = 0..count-1 on `threads` worker threads (0: every core; 1: on the calling
// thread; parallel/run_pool.h). Each replicate draws from a generator of its own and writes only
// a place of its own, so what they compute does not depend on the threads or the order.
void run_replicates(int count, int threads, const std::function<void(int replicate)>& replicate);

// One number per replicate through run_replicates: replicate(r, &value) false where replicate r
// failed. The values in replicate order, the failed ones left out and counted.
struct ReplicateValues {
    std::vector<double> values;
    int failed = 0;
};
[[nodiscard]] ReplicateValues replicate_values(
    int count, int threads, const std::function<bool(int replicate, double* value)>& replicate);

// Runs replicates 0..count-1 one after the other and forms the intervals.
[[nodiscard]] BootstrapIntervals bootstrap_intervals(const BootstrapSetup& setup, int count);
// The same on `threads` worker threads (0: every core; parallel/run_pool.h): the same
// intervals for every number of threads.
[[nodiscard]] BootstrapIntervals bootstrap_intervals(const BootstrapSetup& setup, int count, int threads);

}  // namespace tavrigen

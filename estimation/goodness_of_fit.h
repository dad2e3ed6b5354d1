// estimation/goodness_of_fit.h -- the goodness of fit of the one-class model given the tree: the
// Poisson deviance of the observed spectrum against the fitted spectrum on the tree, calibrated
// by the parametric bootstrap on that tree.
//
// The neutrality test compares the data with the average over random trees, and the scatter of
// the spectrum from tree to tree hides a misfit that is plain on the tree the data came from
// (genes of two loss rates, say). Here the reference is the tree itself: data sets are
// simulated from the fitted theta and rho on the given tree (Poisson counts with means theta/rho
// times the tree spectrum, core 0: the core is out of the likelihood, or with include_core not
// in the model), each is refitted, and its deviance against its own fit is computed. The
// p-value is (1 + the replicates whose deviance is at least the data's) / (1 + the replicates).
// The data and every replicate are fitted alike: fit_one_class on the tree's one table of spectra
// (estimation/spectrum_table.h), the data from the program's fit, each replicate from the rho it
// was simulated from. Deviances are in double (see two_class.h).
#pragma once

#include <vector>

#include <gsl/gsl_rng.h>

#include "estimation/fit.h"
#include "estimation/two_class.h"

namespace tavrigen {

// The Poisson deviance over the likelihood's classes: 2 sum (obs ln(obs / mean) - (obs - mean)),
// a class without genes adding 2 mean; +infinity where a class with genes has a mean of 0.
[[nodiscard]] double poisson_deviance(const FitData& data, const std::vector<double>& means);

// The bootstrap p-value of an observed statistic: (1 + #{replicate >= observed}) / (1 + count),
// a replicate within 1e-9 (1 + |observed|) below the observed value counted as a tie; NaN without
// replicates.
[[nodiscard]] double bootstrap_p_value(double observed, const std::vector<double>& replicates);

// The streams of the tests' replicates, apart from each other and from -B's (whose replicate r
// is seeded by replicate_seed(seed, r)): the base seed that replicate_seed mixes with r.
enum class BootstrapStream { kGoodnessOfFit = 1, kClassNumber = 2, kFamilyScore = 3 };
[[nodiscard]] unsigned long bootstrap_stream_seed(unsigned long seed, BootstrapStream stream);

// Replicate r of data under the one-class fit `one` (Poisson counts with one's means, from a
// generator seeded by replicate_seed(seed, r)) and its one-class fit from one.rho on the table.
// Both tests draw their replicates so. The tree and the table are only read.
struct OneClassReplicate {
    FitData data;
    OneClassFit fit;
};
[[nodiscard]] OneClassReplicate one_class_replicate(const FitData& data, const UnitSpectrumTable& table,
                                                    const OneClassFit& one, const gsl_rng_type* rng_type,
                                                    unsigned long seed, int replicate);

struct GoodnessOfFitTest {
    double deviance = 0.0;  // of the data against its fit
    int degrees = 0;        // likelihood classes less the two rates (for reading the deviance)
    double p_value = 0.0;   // NaN without replicates
    int replicates = 0;
    int failed = 0;                 // replicates whose refit found no maximum; left out
    std::vector<double> deviances;  // the replicates', in replicate order, failed ones left out
};

// Replicate r's deviance under the fit `one`, from a generator seeded by replicate_seed(seed, r);
// false when its refit fails. The tree is only read.
[[nodiscard]] bool goodness_of_fit_replicate(const FitData& data, const UnitSpectrumTable& table,
                                             const OneClassFit& one, const gsl_rng_type* rng_type,
                                             unsigned long seed, int replicate, double* deviance);

// The test for the one-class fit `one` of data (fit_one_class on the same table), replicates
// 0..count-1 on `threads` worker threads (0: every core; run_replicates of bootstrap.h), the same
// test for every number of threads; seed is the test's stream (bootstrap_stream_seed).
[[nodiscard]] GoodnessOfFitTest goodness_of_fit_test(const FitData& data, const UnitSpectrumTable& table,
                                                     const OneClassFit& one, const gsl_rng_type* rng_type,
                                                     unsigned long seed, int count, int threads);

}  // namespace tavrigen

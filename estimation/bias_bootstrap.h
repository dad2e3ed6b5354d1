// estimation/bias_bootstrap.h -- confidence intervals of the fit under sampling bias (-s -n -B)
// by a parametric bootstrap on random genealogies.
//
// Every data set is drawn as the sampling-bias test draws its runs: a fresh coalescent tree of n
// genomes, its leaf branches lengthened by the time kBiasPopulation lineages take to come down
// to n, its spectrum and Poisson counts at the fitted point, the core added to class n. Counts
// drawn around the expected spectrum alone would leave out how much the spectrum varies from
// genealogy to genealogy, which is most of its spread: such intervals cover the truth far less
// often than 95 %. Each data set is refitted as the data were (the profile from the fitted rho,
// the whole search where that finds nothing), and its core formed as the data's is, on its own
// genealogy as a user would give it (before the lengthening), prepared and rescaled for sampling
// bias as the run's tree was. The intervals are formed as those on the given tree are
// (estimation/bootstrap.h).
#pragma once

#include <gsl/gsl_rng.h>

#include "estimation/bootstrap.h"
#include "estimation/fit.h"

namespace tavrigen {

// The intervals from `count` data sets for the fit theta, rho and core under sampling bias to
// data (n, include_core), on `threads` threads (0: every core) with the same result for every
// count. scale: the run scaled its tree (the default scaling), so each replicate's genealogy is
// scaled too. The replicates' generators are of rng_type, seeded from replicate_seed(seed, -1),
// so that they are not those of the neutral fit's -B from the same seed.
[[nodiscard]] BootstrapIntervals bias_bootstrap_intervals(const FitData& data, bool scale, float theta,
                                                          float rho, float core, int count, int threads,
                                                          const gsl_rng_type* rng_type, unsigned long seed);

}  // namespace tavrigen

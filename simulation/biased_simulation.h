// simulation/biased_simulation.h -- the simulation test of neutral evolution with sampling
// bias: leaf branches lengthened, spectrum by enumeration.
#pragma once

#include "simulation/random.h"
#include "simulation/simulation_run.h"

namespace tavrigen {

// As neutrality_simulation_test, against the sampling-bias expectation (core 0, computed once).
// Every run draws a fresh tree, lengthens its leaf branches by the time kBiasPopulation lineages
// need to merge down to n, takes its spectrum by enumeration and draws Poisson counts. Each
// run's diagnostics hold the warnings of its chi-square and then those of the rescaled
// chi-square (evaluated for its warnings only). Cost grows as 2^n per run.
[[nodiscard]] SimulationTestResult sampling_bias_simulation_test(int n, float theta, float rho, int runs,
                                                                 float chi_obs, Random& random,
                                                                 RunObserver& observer);

}  // namespace tavrigen

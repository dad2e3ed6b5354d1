// simulation/biased_simulation.h -- the simulation test of neutral evolution with sampling
// bias: leaf branches lengthened, spectrum by enumeration.
#pragma once

#include "simulation/random.h"
#include "simulation/simulation_run.h"
#include "spectrum/subset_enumeration.h"
#include "spectrum/tree_conditional.h"
#include "tree/tree.h"

namespace tavrigen {

// The spectrum given the tree (per unit of theta/rho) as the sampling-bias model takes it: by
// subset enumeration up to kBiasSubsetEnumerationUpTo genomes, by the recursion above (the same
// values in exact arithmetic, in time n^2 instead of 2^n). The tree is only read.
struct BiasSpectrumWorkspace {
    EnumerationWorkspace enumeration;
    SpectrumWorkspace recursion;
};
void sampling_bias_tree_spectrum(const Tree& tree, float rho, BiasSpectrumWorkspace& ws, float* out);

// As neutrality_simulation_test, against the sampling-bias expectation (core 0, computed once).
// Every run draws a fresh tree, lengthens its leaf branches by the time kBiasPopulation lineages
// need to merge down to n, takes its spectrum (sampling_bias_tree_spectrum) and draws Poisson
// counts. Each
// run's diagnostics hold the warnings of its chi-square and then those of the rescaled
// chi-square (evaluated for its warnings only). Cost grows as 2^n per run up to
// kBiasSubsetEnumerationUpTo genomes, as n^2 above.
[[nodiscard]] SimulationTestResult sampling_bias_simulation_test(int n, float theta, float rho, int runs,
                                                                 float chi_obs, Random& random,
                                                                 RunObserver& observer);

// The same with runs that draw from streams of their own (RunStreams, as for the neutrality test).
[[nodiscard]] SimulationTestResult sampling_bias_simulation_test(int n, float theta, float rho, int runs,
                                                                 float chi_obs, const RunStreams& streams,
                                                                 RunObserver& observer);

}  // namespace tavrigen

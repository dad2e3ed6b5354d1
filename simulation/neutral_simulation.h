// simulation/neutral_simulation.h -- the simulation test of neutral evolution: chi-square of
// spectra simulated on random coalescent trees against the coalescent expectation.
#pragma once

#include <vector>

#include "simulation/chisquare.h"
#include "simulation/flat_coalescent.h"
#include "simulation/random.h"
#include "simulation/simulation_run.h"
#include "spectrum/tree_conditional.h"
#include "tree/tree.h"

namespace tavrigen {

// What one run needs, kept from run to run so that a run allocates nothing.
struct NeutralRunWorkspace {
    CoalescentGenealogy genealogy;  // the run's tree as drawn
    Tree tree;                      // the same as records, written only when the flat recursion cannot finish
    std::vector<Node*> work;
    SpectrumWorkspace spectrum;
    std::vector<float> shape;
    std::vector<float> counts;  // unused by the test, which counts into its own run slots
};

// The spectrum shape (per unit of theta/rho) of one fresh random tree of n genomes, drawn into
// ws.genealogy, into ws.shape: tree_spectrum's numbers for the tree draw_coalescent_tree draws
// with the same draws, taken from its rooting at leaf 0 laid out flat; only when a value is not
// finite (or the tree is too deep to keep every distribution) is the tree written into ws.tree
// and tree_spectrum run on it.
void random_tree_spectrum(int n, float rho, Random& random, NeutralRunWorkspace& ws);

// Whether the Poisson draws of a test can be made: kCountsNotFinite when theta/rho in float is
// infinite, kCountsTooLarge when n * theta/rho exceeds kLargestDrawableMean (the draw would
// never return in either case), else kCompleted.
TestStatus expected_counts_drawable(int n, float theta, float rho);

// Runs `runs` simulations: each draws a random tree, its spectrum and Poisson gene counts, and
// compares them with the coalescent expectation (core 0, computed once). The p-value is the
// share of runs whose chi-square exceeds chi_obs (a tie does not count, nor does a NaN).
[[nodiscard]] SimulationTestResult neutrality_simulation_test(int n, float theta, float rho, int runs,
                                                              float chi_obs, Random& random,
                                                              RunObserver& observer);

// The same with runs that draw from streams of their own (RunStreams): the runs made, their
// files and, when all are made, the p-value are the same for every number of threads.
[[nodiscard]] SimulationTestResult neutrality_simulation_test(int n, float theta, float rho, int runs,
                                                              float chi_obs, const RunStreams& streams,
                                                              RunObserver& observer);

}  // namespace tavrigen

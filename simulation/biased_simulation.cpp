// simulation/biased_simulation.cpp -- the sampling-bias test: spectra simulated on random trees
// with lengthened leaf branches against the biased expectation.
#include "simulation/biased_simulation.h"

#include <vector>

#include "simulation/chisquare.h"
#include "simulation/neutral_simulation.h"
#include "simulation/random_tree.h"
#include "spectrum/subset_enumeration.h"
#include "theory/sampling_bias.h"
#include "tree/tree.h"

namespace tavrigen {

void sampling_bias_tree_spectrum(const Tree& tree, float rho, BiasSpectrumWorkspace& ws, float* out) {
    if (tree.leaves() <= kBiasFloatFormulasUpTo) {
        subset_enumeration_spectrum(tree, rho, ws.enumeration, out);
    } else {
        tree_spectrum(tree, rho, ws.recursion, out);
    }
}

SimulationTestResult sampling_bias_simulation_test(int n, float theta, float rho, int runs, float chi_obs,
                                                   Random& random, RunObserver& observer) {
    SimulationTestResult result;
    result.status = expected_counts_drawable(n, theta, rho);
    if (result.status != TestStatus::kCompleted) return result;
    observer.on_start(runs);

    // The biased expectation with core 0 is the same for every run.
    const std::vector<float> D = sampling_bias_expectation(n, theta, rho, 0.0f);

    const size_t len = static_cast<size_t>(n);
    std::vector<float> S(len), Y(len);
    Tree tree(n);
    std::vector<Node*> work;
    BiasSpectrumWorkspace ws;
    Diagnostics diagnostics;
    float count = 0.0f;
    for (int i = 0; i < runs; ++i) {
        draw_coalescent_tree(tree, work, random);
        const float x = draw_extension_time(n, kBiasPopulation, random);
        lengthen_leaf_branches(tree, x);
        sampling_bias_tree_spectrum(tree, rho, ws, S.data());
        if (!draw_gene_counts(n, S.data(), Y.data(), theta, rho, random)) {
            result.status = TestStatus::kStoppedUndrawable;
            return result;
        }
        diagnostics.clear();
        const float chi = chi_square(Y.data(), D.data(), n, &diagnostics);
        (void)chi_square_rescaled(Y.data(), D.data(), n, &diagnostics);
        if (chi > chi_obs) count = count + 1.0f;
        result.runs_done = i + 1;
        if (!observer.on_run({i, chi, &Y, &diagnostics})) {
            result.status = TestStatus::kStoppedByObserver;
            return result;
        }
    }
    result.pvalue = count / static_cast<float>(runs);
    return result;
}

}  // namespace tavrigen

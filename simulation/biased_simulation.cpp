// simulation/biased_simulation.cpp -- the sampling-bias test: spectra simulated on random trees
// with lengthened leaf branches against the biased expectation.
#include "simulation/biased_simulation.h"

#include <vector>

#include "simulation/chisquare.h"
#include "simulation/neutral_simulation.h"
#include "simulation/random_tree.h"
#include "simulation/test_runs.h"
#include "spectrum/subset_enumeration.h"
#include "theory/sampling_bias.h"
#include "tree/tree.h"

namespace tavrigen {

void sampling_bias_tree_spectrum(const Tree& tree, float rho, BiasSpectrumWorkspace& ws, float* out) {
    // The limit itself still goes to enumeration. Each method has its own buffers in ws, so one
    // workspace can serve trees on both sides of the limit.
    if (tree.leaves() <= kBiasSubsetEnumerationUpTo) {
        subset_enumeration_spectrum(tree, rho, ws.enumeration, out);
    } else {
        tree_spectrum(tree, rho, ws.recursion, out);
    }
}

namespace {

// What one run of the sampling-bias test keeps from run to run.
struct BiasRunState {
    Tree tree;
    std::vector<Node*> work;
    BiasSpectrumWorkspace spectrum;
    std::vector<float> shape;
    std::vector<float> rescaled;
};

// Common body of the two public overloads, which pass either a shared generator or streams and
// null for the other.
SimulationTestResult sampling_bias_test_runs(int n, float theta, float rho, int runs, float chi_obs,
                                             Random* shared, const RunStreams* streams,
                                             RunObserver& observer) {
    SimulationTestResult result;
    // Checked before on_start, so the observer hears nothing of a test that is refused; the caller
    // sees the reason in the status.
    result.status = expected_counts_drawable(n, theta, rho);
    if (result.status != TestStatus::kCompleted) return result;
    observer.on_start(runs);

    // The biased expectation with core 0 is the same for every run.
    const std::vector<float> D = sampling_bias_expectation(n, theta, rho, 0.0f);

    return run_test_runs<BiasRunState>(
        n, runs, chi_obs, shared, streams, observer, [&](Random& random, BiasRunState& st, RunSlot& slot) {
            // The state is kept between runs, so the tree is allocated only when its size does not
            // fit yet.
            if (st.tree.leaves() != n) st.tree = Tree(n);
            st.shape.resize(static_cast<size_t>(n));
            draw_coalescent_tree(st.tree, st.work, random);
            // Tree, extension time and counts draw from the same generator in this order; swapping
            // them would change the results for a given seed.
            const float x = draw_extension_time(n, kBiasPopulation, random);
            lengthen_leaf_branches(st.tree, x);
            sampling_bias_tree_spectrum(st.tree, rho, st.spectrum, st.shape.data());
            slot.drawn = draw_gene_counts(n, st.shape.data(), slot.counts.data(), theta, rho, random);
            // A refused draw leaves counts only partly written. If the third class is too large,
            // the first two are new and the rest are not, so no statistic may be computed from
            // them.
            if (!slot.drawn) return;
            // Both chi-square calls append, so what the slot held before has to go first.
            slot.diagnostics.clear();
            slot.chi = chi_square(slot.counts.data(), D.data(), n, &slot.diagnostics);
            // Evaluated for its warnings only.
            (void)chi_square_rescaled(slot.counts.data(), D.data(), n, &slot.diagnostics, &st.rescaled);
        });
}

}  // namespace

// All runs draw from the one generator passed in.
SimulationTestResult sampling_bias_simulation_test(int n, float theta, float rho, int runs, float chi_obs,
                                                   Random& random, RunObserver& observer) {
    return sampling_bias_test_runs(n, theta, rho, runs, chi_obs, &random, nullptr, observer);
}

// Takes streams in place of the generator.
SimulationTestResult sampling_bias_simulation_test(int n, float theta, float rho, int runs, float chi_obs,
                                                   const RunStreams& streams, RunObserver& observer) {
    return sampling_bias_test_runs(n, theta, rho, runs, chi_obs, nullptr, &streams, observer);
}

}  // namespace tavrigen

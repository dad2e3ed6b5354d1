// simulation/neutral_simulation.cpp -- the neutrality test: chi-square of spectra simulated on
// random coalescent trees against the coalescent expectation.
#include "simulation/neutral_simulation.h"

#include <cmath>
#include <vector>

#include "simulation/flat_coalescent.h"
#include "simulation/test_runs.h"
#include "theory/expected_spectrum.h"

namespace tavrigen {

// All randomness is spent in the first call. The fallback at the end rewrites the same
// ws.genealogy as records, so the generator advances equally whichever path gives the shape.
void random_tree_spectrum(int n, float rho, Random& random, NeutralRunWorkspace& ws) {
    draw_coalescent_genealogy(n, ws.genealogy, random);
    genealogy_rooted_at_leaf0(ws.genealogy, ws.spectrum.flat);
    ws.shape.resize(static_cast<size_t>(n));
    SpectrumWorkspace& s = ws.spectrum;
    if (flat_tree_spectrum(s.flat, rho, s.keep_all_entries, s.flat_work, ws.shape.data()) ==
        FlatSpectrumStatus::kDone)
        return;
    // genealogy_to_tree needs a tree of exactly n leaves and overwrites every record, so one of
    // the right size is reused as it stands.
    if (ws.tree.leaves() != n) ws.tree = Tree(n);
    genealogy_to_tree(ws.genealogy, ws.tree, ws.work);
    tree_spectrum(ws.tree, rho, ws.spectrum, ws.shape.data());
}

TestStatus expected_counts_drawable(int n, float theta, float rho) {
    // Divided in float, so a quotient above about 3.4e38 becomes infinite: theta 1e30 over rho
    // 1e-10 would be 1e40.
    const float per_genome = theta / rho;
    if (std::isinf(per_genome)) return TestStatus::kCountsNotFinite;
    // A class holds at most n * theta / rho genes on average. Beyond some 4.9e9 the Poisson
    // generator's internal counts overflow and it never returns.
    if (static_cast<double>(per_genome) * static_cast<double>(n) > kLargestDrawableMean)
        return TestStatus::kCountsTooLarge;
    return TestStatus::kCompleted;
}

namespace {

// The two public overloads pass either shared or streams and null for the other. The run body only
// reads E and the parameters; what it writes goes to its own ws and slot.
SimulationTestResult neutrality_test_runs(int n, float theta, float rho, int runs, float chi_obs,
                                          Random* shared, const RunStreams* streams, RunObserver& observer) {
    SimulationTestResult result;
    result.status = expected_counts_drawable(n, theta, rho);
    // Returns ahead of on_start, so the observer is not told of a test that cannot be drawn.
    if (result.status != TestStatus::kCompleted) return result;
    observer.on_start(runs);

    // The expectation draws nothing and does not depend on the run.
    std::vector<float> E(static_cast<size_t>(n));
    expected_spectrum(E.data(), n, theta, rho, 0.0f,
                      streams ? Threads{streams->pool, streams->threads} : Threads{});

    return run_test_runs<NeutralRunWorkspace>(
        n, runs, chi_obs, shared, streams, observer,
        [&](Random& random, NeutralRunWorkspace& ws, RunSlot& slot) {
            // The tree is drawn before the counts, from the same generator; swapping them would
            // change the results for a given seed.
            random_tree_spectrum(n, rho, random, ws);
            slot.drawn = draw_gene_counts(n, ws.shape.data(), slot.counts.data(), theta, rho, random);
            // Without a full set of counts there is no statistic: chi and diagnostics keep their
            // previous contents, and slot.drawn is false.
            if (!slot.drawn) return;
            slot.diagnostics.clear();
            slot.chi = chi_square(slot.counts.data(), E.data(), n, &slot.diagnostics);
        });
}

}  // namespace

SimulationTestResult neutrality_simulation_test(int n, float theta, float rho, int runs, float chi_obs,
                                                Random& random, RunObserver& observer) {
    return neutrality_test_runs(n, theta, rho, runs, chi_obs, &random, nullptr, observer);
}

SimulationTestResult neutrality_simulation_test(int n, float theta, float rho, int runs, float chi_obs,
                                                const RunStreams& streams, RunObserver& observer) {
    return neutrality_test_runs(n, theta, rho, runs, chi_obs, nullptr, &streams, observer);
}

}  // namespace tavrigen

// estimation/bias_bootstrap.cpp -- the bootstrap of the fit under sampling bias.
#include "estimation/bias_bootstrap.h"

#include <vector>

#include "estimation/core_size.h"
#include "estimation/fit_search.h"
#include "simulation/biased_simulation.h"
#include "simulation/chisquare.h"
#include "simulation/random.h"
#include "simulation/random_tree.h"
#include "theory/sampling_bias.h"
#include "tree/preparation.h"

namespace tavrigen {

namespace {

// The core under sampling bias as the data's is formed: class n beyond the mean that the tree's
// spectrum under bias gives there.
float bias_core(const Tree& tree, const std::vector<float>& gfs, float theta, float rho) {
    const size_t n = gfs.size();
    std::vector<float> S(n);
    BiasSpectrumWorkspace ws;
    sampling_bias_tree_spectrum(tree, rho, ws, S.data());
    // Class n sits at index n - 1, so gfs must hold at least one class; for an empty one the index
    // would wrap around.
    return core_size(gfs[n - 1], S[n - 1], theta, rho);
}

}  // namespace

BootstrapIntervals bias_bootstrap_intervals(const FitData& data, bool scale, float theta, float rho,
                                            float core, int count, int threads, const gsl_rng_type* rng_type,
                                            unsigned long seed) {
    // means stays empty because each replicate computes the spectrum of its own genealogy, and
    // time_scale_estimated stays false, so theta and rho enter the intervals undivided.
    BootstrapSetup setup;
    setup.data = &data;
    setup.theta = theta;
    setup.rho = rho;
    setup.core = core;
    setup.rng_type = rng_type;
    setup.seed = replicate_seed(seed, -1);
    const int n = data.n;
    // One slot per replicate, sized before the threads start, so that each writes its own without
    // a lock. A slot starts with fitted false, and a replicate that returns early is thereby
    // counted as failed.
    std::vector<BootstrapEstimate> estimates(static_cast<size_t>(count > 0 ? count : 0));
    run_replicates(count, threads, [&](int r) {
        // Genealogy, extension time and counts draw from this one generator in turn; reordering
        // them changes the results for a given seed.
        Random random(setup.rng_type, replicate_seed(setup.seed, r));
        Tree genealogy(n);
        std::vector<Node*> work;
        draw_coalescent_tree(genealogy, work, random);
        // Copied now because the next step lengthens genealogy in place, while the core needs the
        // leaf branches as drawn.
        Tree given(genealogy);
        lengthen_leaf_branches(genealogy, draw_extension_time(n, kBiasPopulation, random));
        std::vector<float> shape(static_cast<size_t>(n));
        BiasSpectrumWorkspace ws;
        sampling_bias_tree_spectrum(genealogy, rho, ws, shape.data());
        FitData d;
        d.n = n;
        d.tree = data.tree;
        d.include_core = data.include_core;
        d.gfs.resize(static_cast<size_t>(n));
        if (!draw_gene_counts(n, shape.data(), d.gfs.data(), theta, rho, random)) return;
        d.gfs[static_cast<size_t>(n - 1)] += core;
        SearchedFit fit = fit_profile_from(d, FitModel::kSamplingBias, rho);
        if (!fit.estimated) fit = fit_and_search(d, FitModel::kSamplingBias);
        BootstrapEstimate& e = estimates[static_cast<size_t>(r)];
        if (!fit.estimated) return;
        e.fitted = true;
        e.theta = fit.theta;
        e.rho = fit.rho;
        (void)prepare_tree(given, scale);
        if (scale) (void)rescale_for_sampling_bias(given);
        // in_all is left not a number, so the core's interval takes the reflected value: an
        // estimate of 100 and a refitted core of 110 give 2 * 100 - 110 = 90.
        e.core = bias_core(given, d.gfs, fit.theta, fit.rho);
    });
    // If every replicate failed, the bounds are NaN.
    return bootstrap_intervals_from(setup, estimates);
}

}  // namespace tavrigen

// simulation/samplingbias_test.cpp -- the sampling-bias test: spectra simulated
// on random trees with lengthened leaf branches against the biased expectation.
#include "simulation/samplingbias_test.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

#include "simulation/chisquare.h"
#include "simulation/neutrality_test.h"
#include "simulation/random_tree.h"
#include "simulation/sim_files.h"
#include "spectrum/subset_enumeration.h"
#include "theory/expected_spectrum.h"
#include "theory/sampling_bias.h"
#include "tree/node.h"
#include "tree/rooting.h"

namespace {

// The sample is taken from this many lineages; their coalescence down to
// the n sampled ones lengthens every leaf branch.
constexpr int kPopulation = 10000;

}  // namespace

float sampling_bias_simulation_test(int n, float theta, float rho, int runs, const char* path,
                                                  float chi_obs, int verbose) {
    const size_t len = static_cast<size_t>(n);
    std::vector<float> S(len), Y(len), A(len), B(len), L(len), D(len);
    std::vector<Node*> work(len);
    std::vector<Node> pool = make_pool(n);
    FileHandle chis = open_sim_file(path);
    FileHandle counts = open_sim_file("sims/GFS_samplingbias.sim");
    if (!expected_counts_drawable(n, theta, rho)) return std::numeric_limits<float>::quiet_NaN();

    const long long d = progress_interval(runs, verbose);

    // B: survival over the extension, L: loss over it, A: neutral spectrum,
    // D: the biased spectrum, all with core 0 and the same for every run.
    extension_survival(n, B.data(), rho, static_cast<uint64_t>(kPopulation));
    extension_loss(n, L.data(), B.data());
    expected_spectrum(A.data(), n, theta, rho, 0.0f);
    biased_spectrum(n, D.data(), A.data(), L.data(), B.data(), theta, rho, 0.0f);

    float count = 0.0f;
    const StopSignalScope stop_scope;
    for (int i = 0; i < runs; ++i) {
        pool = make_pool(n);
        draw_coalescent_tree(pool.data(), work.data(), n);
        const float x = draw_extension_time(n, kPopulation);
        lengthen_leaf_branches(pool.data(), n, x);
        Node* root = &pool[0];
        root_subtree(root, nullptr);
        reset_loss_probabilities(root);
        compute_all_loss_probabilities(pool.data(), n, rho);
        root_subtree(root, nullptr);
        subset_enumeration_spectrum(pool.data(), n, S.data(), rho);
        if (!draw_gene_counts(n, S.data(), Y.data(), theta, rho)) return stop_undrawable_test();
        const float chi = chi_square(Y.data(), D.data(), n);
        // Evaluated only for its warnings on runs without non-core genes.
        (void)chi_square_rescaled(Y.data(), D.data(), n);
        write_sim_run(chis.get(), counts.get(), chi, Y.data(), n);
        if (chi > chi_obs) count = count + 1.0f;
        if (i % d == 0) {
            std::printf("%d\n", i);
            std::fflush(stdout);
        }
        // Both files hold this run whole: a stop now leaves them consistent.
        if (stop_signal() != 0) return std::numeric_limits<float>::quiet_NaN();
    }
    return count / static_cast<float>(runs);
}

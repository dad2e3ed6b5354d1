// simulation/neutrality_test.cpp -- the neutrality test: chi-square of spectra
// simulated on random coalescent trees against the coalescent expectation.
#include "simulation/neutrality_test.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "simulation/chisquare.h"
#include "simulation/random_tree.h"
#include "simulation/sim_files.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"
#include "tree/node.h"
#include "tree/rooting.h"

void random_tree_spectrum(float* out, int n, float rho) {
    std::vector<Node> pool = make_pool(n);
    std::vector<Node*> work(static_cast<size_t>(n));
    draw_coalescent_tree(pool.data(), work.data(), n);
    Node* root = &pool[0];
    root_subtree(root, nullptr);
    init_spectrum_arrays(root, n);
    compute_side_distributions(root, n, rho);
    spectrum_from_sides(root, n, out, rho);
}

long long progress_interval(int runs, int verbose) {
    long long g;
    if (runs >= 100) {
        g = static_cast<long long>(static_cast<double>(static_cast<float>(runs)) / 100.0);
    } else if (runs >= 10) {
        g = 10;
    } else {
        g = 1;
    }
    if (verbose == 0) g = static_cast<long long>(runs) + 1;
    return g;
}

bool expected_counts_drawable(int n, float theta, float rho) {
    const float per_genome = theta / rho;
    if (std::isinf(per_genome)) {
        std::printf("WARNING: expected gene counts are not finite - the simulation test is skipped\n");
        return false;
    }
    // A class holds at most n * theta / rho genes on average. Beyond some 4.9e9
    // the Poisson generator's internal counts overflow and it never returns.
    if (static_cast<double>(per_genome) * static_cast<double>(n) > kLargestDrawableMean) {
        std::printf("WARNING: expected gene counts are too large to draw - the simulation test is skipped\n");
        return false;
    }
    return true;
}

float stop_undrawable_test() {
    std::printf("\nWARNING: expected gene counts are too large to draw - the simulation test is stopped\n");
    std::fflush(stdout);
    return std::numeric_limits<float>::quiet_NaN();
}

float neutrality_simulation_test(int n, float theta, float rho, int runs, const char* path, float chi_obs,
                                     int verbose) {
    const size_t len = static_cast<size_t>(n);
    std::vector<float> S(len), Y(len), E(len);
    FileHandle chis = open_sim_file(path);
    FileHandle counts = open_sim_file("sims/GFS.sim");
    if (!expected_counts_drawable(n, theta, rho)) return std::numeric_limits<float>::quiet_NaN();

    const long long g = progress_interval(runs, verbose);
    std::printf("0%%|");
    for (int i = 0; i < 100; ++i) std::printf(".");
    std::printf("|100%%\n0%%|");

    // The expectation draws nothing and does not depend on the run.
    expected_spectrum(E.data(), n, theta, rho, 0.0f);

    float count = 0.0f;
    const StopSignalScope stop_scope;
    for (int i = 0; i < runs; ++i) {
        random_tree_spectrum(S.data(), n, rho);
        if (!draw_gene_counts(n, S.data(), Y.data(), theta, rho)) return stop_undrawable_test();
        const float chi = chi_square(Y.data(), E.data(), n);
        write_sim_run(chis.get(), counts.get(), chi, Y.data(), n);
        // A tie does not count, nor does a NaN statistic.
        if (chi > chi_obs) count = count + 1.0f;
        if ((i + 1) % g == 0) {
            std::printf(".");
            std::fflush(stdout);
        }
        // Both files hold this run whole: a stop now leaves them consistent.
        if (stop_signal() != 0) return std::numeric_limits<float>::quiet_NaN();
    }
    std::printf("|100%%\n");
    std::fflush(stdout);
    return count / static_cast<float>(runs);
}

// driver/stage_neutral.cpp -- the neutral-model stage: theta, rho and core
// from the fit or from the user, the fitted spectra, the core size, the
// chi-square and the neutrality test.
#include <cstdio>

#include "driver/print_spectrum.h"
#include "driver/stages.h"
#include "estimation/fit.h"
#include "simulation/chisquare.h"
#include "simulation/neutrality_test.h"
#include "simulation/sim_files.h"
#include "spectrum/pair_difference.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"
#include "tree/rooting.h"

void tree_spectrum(Node* pool, int n, float rho, float* out) {
    root_subtree(&pool[0], nullptr);
    reset_loss_probabilities(&pool[0]);
    init_spectrum_arrays(&pool[0], n);
    compute_side_distributions(&pool[0], n, rho);
    spectrum_from_sides(&pool[0], n, out, rho);
}

void run_neutral_stage(const RunInputs& in, PreparedTree* tree, NeutralResult* result) {
    const int n = in.n;
    const RunSettings& s = in.settings;
    const bool verbose = s.verbose != 0;
    Node* pool = tree->pool.data();

    result->theta = 0.0f;
    result->rho = 0.0f;
    result->core = 0.0f;
    result->params.n = n;
    result->params.tree = &pool[0];
    result->params.gfs = in.gfs;

    if (!s.estimate) {
        std::printf("Setting theta ,rho and core:\n");
        result->theta = s.user_theta;
        result->rho = s.user_rho;
        result->core = s.user_core;
    }
    if (s.skip_all) {
        std::printf("theta = %f \t rho = %f \t core = %f\n", static_cast<double>(result->theta),
                    static_cast<double>(result->rho), static_cast<double>(result->core));
    }
    result->expected.assign(static_cast<size_t>(n), 0.0f);
    result->TG.assign(static_cast<size_t>(n), 0.0f);
    if (s.skip_all) return;

    if (s.estimate) {
        std::printf("Estimating theta and rho...this may take some time\n");
        std::printf("Initializing the tree structure...\n");
        root_subtree(&pool[0], nullptr);
        reset_loss_probabilities(&pool[0]);
        init_spectrum_arrays(&pool[0], n);
        std::printf("done.\nTesting to computing probabilities along the tree...\n");
        compute_side_distributions(&pool[0], n, 2.8f);
        std::printf("done.\nEstimation of theta and rho...\n");
        fit_on_tree(&result->theta, &result->rho, &result->params);
    }
    const float theta = result->theta;
    const float rho = result->rho;
    std::printf("parameters for neutral evolution:\t theta = %f \t rho = %f\n\n\n",
                static_cast<double>(theta), static_cast<double>(rho));

    expected_spectrum(result->expected.data(), n, theta, rho, 0.0f);
    tree_spectrum(pool, n, rho, result->TG.data());
    result->TG_computed = true;

    if (verbose) {
        std::printf("Estimated GFS:\n");
        print_spectrum(result->expected.data(), n, 1.0f, 1.0f);
        std::printf("Input GFS:\n");
        print_spectrum(in.gfs.data(), n, 1.0f, 1.0f);
        std::printf("Estimated GFS given the tree:\n");
        print_spectrum(result->TG.data(), n, theta, rho);
    }

    // Families in all n genomes beyond what the model without core expects there.
    const float K = in.gfs[n - 1] - (theta * result->TG[n - 1]) / rho;
    if (s.estimate) {
        result->core = K;
        std::printf("estimated core size = %.2f\n", static_cast<double>(result->core));
    } else if (verbose) {
        const double core = static_cast<double>(result->core);
        if (static_cast<double>(K) - 5.0 > core) {
            std::printf("Note: core is set to %.0f a higher value would fit better.\n", core);
        }
        if (core > static_cast<double>(K) + 5.0) {
            std::printf("Note: core is set to %.0f a lower value would fit better.\n", core);
        }
    }

    result->chi = chi_square(in.gfs.data(), result->expected.data(), n);
    if (verbose) std::printf("\n\nChi^2:\t%.2f\n\n", static_cast<double>(result->chi));

    if (!s.skip_neutrality_test) {
        std::printf("Testing the hypothesis of neutral evolution:...this may take some time\n");
        if (verbose) std::printf("%d runs will be done:\n", in.runs);
        result->pvalue =
            neutrality_simulation_test(n, theta, rho, in.runs, "sims/chis.sim", result->chi, s.verbose);
        // Interrupted: the runs so far are in the files, but there is no verdict.
        if (stop_signal() != 0) return;
        result->test_ran = true;
        const double p = static_cast<double>(result->pvalue);
        if (p < 0.05) {
            std::printf("\n\nThe hypothesis of neutral evolution is not very probable. p-value is %.5f\n\n",
                        p);
        } else {
            std::printf("\n\nThe hypothesis of neutral evolution is not rejected as the p-value is %.3f\n\n",
                        p);
        }
    }
}

float pair_term(const RunInputs& in, PreparedTree* tree, const NeutralResult& result) {
    return pair_difference_on_tree(tree->pool.data(), in.n, result.theta, result.rho) / 2.0f;
}

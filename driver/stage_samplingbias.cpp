// driver/stage_samplingbias.cpp -- the sampling-bias stage: the tree's time
// scale re-estimated with the first interval reaching back to a population
// of 10000, the bias parameters, the biased spectra, the core under bias and
// the sampling-bias test. It prints only; the report keeps the neutral values.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "driver/print_spectrum.h"
#include "driver/stages.h"
#include "estimation/fit.h"
#include "simulation/chisquare.h"
#include "simulation/samplingbias_test.h"
#include "simulation/sim_files.h"
#include "spectrum/subset_enumeration.h"
#include "theory/expected_spectrum.h"
#include "theory/sampling_bias.h"
#include "tree/heights.h"
#include "tree/rooting.h"

namespace {

constexpr uint64_t kPopulationSize = 10000;

}  // namespace

void run_samplingbias_stage(const RunInputs& in, PreparedTree* tree, const NeutralResult& neutral) {
    const int n = in.n;
    const RunSettings& s = in.settings;
    const bool verbose = s.verbose != 0;
    Node* pool = tree->pool.data();

    if (verbose) std::printf("Re-estimating theta and rho for sampling bias\n");
    // Without scaling there is no second height estimate: the bias
    // parameters then equal the neutral ones.
    float H2 = tree->H1;
    if (s.scale_tree) {
        root_subtree(&pool[0], nullptr);
        const float F2 = time_scale_factor(pool, n, tree->work.data(), 1);
        H2 = tree_height(pool, n) * F2;
        if (verbose) {
            std::printf("Faktor is: %.2f\n", static_cast<double>(F2));
            std::printf("Estimated Height is: %.2f\n", static_cast<double>(H2));
        }
        root_subtree(&pool[0], nullptr);
        scale_rooted_tree(&pool[0], F2);
        root_subtree(&pool[0], nullptr);
        if (verbose) std::printf("New tree height is now: %.2f\n", static_cast<double>(tree_height(pool, n)));
    }

    float theta_b = 0.0f;
    float rho_b = 0.0f;
    float core_b = 0.0f;
    if (s.skip_neutrality_test) {
        if (s.estimate) {
            std::printf("Estimating theta and rho under sampling bias...this may take some time\n");
            Params params = neutral.params;
            fit_sampling_bias(&theta_b, &rho_b, &params);
        } else {
            std::printf("Setting theta ,rho and core for samplingbias to user input:\n");
            theta_b = s.user_theta;
            rho_b = s.user_rho;
            core_b = s.user_core;
        }
    } else {
        rho_b = (neutral.rho * tree->H1) / H2;
        theta_b = (neutral.theta * tree->H1) / H2;
    }
    std::printf("parameters under samplingbias:\ttheta = %f \t rho = %f\n\n\n", static_cast<double>(theta_b),
                static_cast<double>(rho_b));
    if (verbose) std::printf("computing chisquare under samplingbias\n");

    const size_t size = static_cast<size_t>(n);
    std::vector<float> A(size), fnotlost(size), flost(size), D(size), TGb(size);
    extension_survival(n, fnotlost.data(), rho_b, kPopulationSize);
    extension_loss(n, flost.data(), fnotlost.data());
    expected_spectrum(A.data(), n, theta_b, rho_b, 0.0f);
    biased_spectrum(n, D.data(), A.data(), flost.data(), fnotlost.data(), theta_b, rho_b, 0.0f);

    const float chi_b = chi_square(in.gfs.data(), D.data(), n);
    if (verbose) std::printf("\nSampling bias:\tChi^2:\t%.2f\n\n", static_cast<double>(chi_b));

    root_subtree(&pool[0], nullptr);
    reset_loss_probabilities(&pool[0]);
    compute_all_loss_probabilities(pool, n, rho_b);
    root_subtree(&pool[0], nullptr);
    subset_enumeration_spectrum(pool, n, TGb.data(), rho_b);

    if (verbose) {
        std::printf("Estimated GFS with samplingbias:\n");
        print_spectrum(D.data(), n, 1.0f, 1.0f);
        std::printf("Input GFS:\n");
        print_spectrum(in.gfs.data(), n, 1.0f, 1.0f);
        std::printf("Estimated GFS with samplingbias given the tree:\n");
        print_spectrum(TGb.data(), n, theta_b, rho_b);
    }

    const float Kb = in.gfs[n - 1] - (theta_b * TGb[n - 1]) / rho_b;
    if (s.estimate) {
        core_b = Kb;
        std::printf("estimated core size under sampling bias = %.2f\n", static_cast<double>(core_b));
    } else if (verbose) {
        if (static_cast<double>(Kb) - 5.0 > static_cast<double>(core_b)) {
            std::printf("Note: sampling core is set to %.0f a higher value would fit better.\n",
                        static_cast<double>(core_b));
        }
        if (static_cast<double>(core_b) > static_cast<double>(Kb) + 5.0) {
            std::printf("Note: sampling core is set to %.0f a lower value would fit better.\n",
                        static_cast<double>(core_b));
        }
    }

    std::printf("Testing the hypothesis of sampling bias:...this may take some time\n");
    if (verbose) std::printf("%d runs will be done:\n", in.runs);
    const float pb = sampling_bias_simulation_test(
        n, theta_b, rho_b, in.runs, "sims/chis_samplingbias.sim", chi_b, s.verbose);
    // Interrupted: the runs so far are in the files, but there is no verdict.
    if (stop_signal() != 0) return;
    const double p = static_cast<double>(pb);
    if (p < 0.05) {
        std::printf(
            "\n\nThe hypothesis of neutral evolution + sampling bias is not very probable. p-value is "
            "%.5f\n\n",
            p);
    } else {
        std::printf(
            "\n\nThe hypothesis of neutral evolution + sampling bias is not rejected as the p-value is "
            "%.3f\n\n",
            p);
    }
}

// driver/stage_samplingbias.cpp -- the sampling-bias stage: the tree's time scale re-estimated
// with the first interval reaching back to a population of 10000, the bias parameters, the
// biased spectra, the core under bias and the sampling-bias test. It works on a copy of the
// tree; the report keeps the neutral values.
#include <cstdio>
#include <vector>

#include <gsl/gsl_rng.h>

#include "analysis/bias_model.h"
#include "analysis/neutral_model.h"
#include "driver/bias_printout.h"
#include "driver/run_output.h"
#include "driver/simulation_test_run.h"
#include "driver/stages.h"
#include "driver/verdict.h"
#include "estimation/bias_bootstrap.h"
#include "estimation/core_size.h"
#include "simulation/biased_simulation.h"
#include "simulation/chisquare.h"
#include "simulation/random.h"
#include "tree/preparation.h"

namespace tavrigen {

namespace {

// The sampling-bias test into its simulation files; a file that cannot be written is said and
// ends the run (sim_write_failed).
void run_bias_test(const RunInputs& in, Random& random, SamplingBiasResult* result) {
    const RunSettings& s = in.settings;
    std::printf("Testing the hypothesis of sampling bias:...this may take some time\n");
    if (s.verbose != 0) std::printf("%d runs will be done:\n", in.runs);
    const TestIntoFiles run = run_test_into_files(
        kBiasChisFile, kBiasCountsFile, SimulationFilesObserver::Display::kRunNumbers, in.runs, s.verbose,
        s.threads >= 0, [&](RunObserver& files) {
            if (s.threads >= 0)
                return sampling_bias_simulation_test(in.n, result->theta, result->rho, in.runs, result->chi,
                                                     run_streams(s, random, in.pool), files);
            return sampling_bias_simulation_test(in.n, result->theta, result->rho, in.runs, result->chi,
                                                 random, files);
        });
    if (!run.failed_file.empty()) {
        print_sim_write_error(run.failed_file.c_str());
        result->sim_write_failed = true;
        return;
    }
    result->sim_files = run.files;
    print_bias_test_end(run.test);
    // Interrupted: the runs so far are in the files, but there is no verdict.
    if (stop_signal() != 0) return;
    result->test_ran = true;
    result->pvalue = run.test.pvalue;
    std::printf(
        "%s",
        verdict_text("neutral evolution + sampling bias", "sampling-bias test", run.test, in.runs).c_str());
}

}  // namespace

void run_samplingbias_stage(const RunInputs& in, const PreparedTree& prepared, const NeutralResult& neutral,
                            Random& random, SamplingBiasResult* result) {
    const int n = in.n;
    const RunSettings& s = in.settings;
    const bool verbose = s.verbose != 0;
    Tree tree(prepared.tree);

    // The time scale under bias. Without scaling there is no second height estimate: the bias
    // parameters then equal the neutral ones.
    if (verbose) std::printf("Re-estimating theta and rho for sampling bias\n");
    float H2 = prepared.H1;
    if (s.scale_tree) {
        const BiasTimeScale b = rescale_for_sampling_bias(tree);
        H2 = b.estimated_height;
        if (verbose) print_bias_time_scale(b);
    }

    // The rates: fitted under bias with -n, the user's, or the neutral ones on the new scale.
    float theta_b = 0.0f;
    float rho_b = 0.0f;
    float core_b = 0.0f;
    if (s.skip_neutrality_test && s.estimate) {
        std::printf("Estimating theta and rho under sampling bias...this may take some time\n");
        const SearchedFit fit = fit_and_search(neutral.fit_data, FitModel::kSamplingBias);
        print_searched_fit(fit, neutral.fit_data, FitModel::kSamplingBias);
        theta_b = fit.theta;
        rho_b = fit.rho;
        result->estimated = fit.estimated;
        result->fit_edge = fit.edge;
    } else if (s.skip_neutrality_test) {
        std::printf("Setting theta ,rho and core for samplingbias to user input:\n");
        theta_b = s.user_theta;
        rho_b = s.user_rho;
        core_b = s.user_core;
    } else {
        result->estimated = neutral.estimated;
        const BiasRates rates = rates_under_bias(neutral.theta, neutral.rho, prepared.H1, H2);
        theta_b = rates.theta;
        rho_b = rates.rho;
    }
    print_bias_parameters(theta_b, rho_b);

    // The spectra under bias and the chi-square.
    if (verbose) std::printf("computing chisquare under samplingbias\n");
    const BiasSpectra spectra = bias_spectra(tree, n, theta_b, rho_b);
    Diagnostics chi_warnings;
    const float chi_b = chi_square(in.gfs.data(), spectra.expected.data(), n, &chi_warnings);
    print_bias_chi_square(chi_b, chi_warnings, verbose);
    if (verbose) print_bias_spectra(spectra, in.gfs, theta_b, rho_b);

    // The core under bias, and -B of the fit under bias where there is one of its own.
    const float Kb = core_size(in.gfs[n - 1], spectra.on_tree[n - 1], theta_b, rho_b);
    if (s.estimate) {
        core_b = Kb;
        print_bias_core(*result, core_b);
        if (s.skip_neutrality_test && result->estimated && s.bootstrap_replicates > 0)
            print_bias_intervals(bias_bootstrap_intervals(
                neutral.fit_data, s.scale_tree != 0, theta_b, rho_b, core_b, s.bootstrap_replicates,
                s.threads < 0 ? 1 : s.threads, gsl_rng_default, gsl_rng_default_seed));
    } else if (verbose) {
        print_core_advice(core_advice(Kb, core_b), core_b, "sampling core");
    }

    result->ran = true;
    result->theta = theta_b;
    result->rho = rho_b;
    result->core = core_b;
    result->chi = chi_b;
    result->runs = in.runs;
    if (!bias_test_comparable(n, chi_b, spectra.expected)) {
        print_bias_not_comparable();
        return;
    }
    run_bias_test(in, random, result);
}

}  // namespace tavrigen

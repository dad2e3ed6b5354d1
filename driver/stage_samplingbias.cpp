// driver/stage_samplingbias.cpp -- the sampling-bias stage: the tree's time scale re-estimated
// with the first interval reaching back to a population of 10000, the bias parameters, the
// biased spectra, the core under bias and the sampling-bias test. It works on a copy of the
// tree; the report keeps the neutral values.
#include <cmath>
#include <cstdio>
#include <vector>

#include <gsl/gsl_rng.h>

#include "driver/print_spectrum.h"
#include "driver/run_output.h"
#include "driver/stages.h"
#include "driver/verdict.h"
#include "estimation/bootstrap.h"
#include "estimation/core_size.h"
#include "parallel/run_pool.h"
#include "simulation/biased_simulation.h"
#include "simulation/chisquare.h"
#include "simulation/random.h"
#include "simulation/random_tree.h"
#include "spectrum/subset_enumeration.h"
#include "theory/sampling_bias.h"
#include "tree/preparation.h"

namespace tavrigen {

namespace {

// The core under sampling bias as the stage computes it: class n beyond the mean that the
// tree's spectrum under bias gives there.
float bias_core(const Tree& tree, const std::vector<float>& gfs, float theta, float rho) {
    const size_t n = gfs.size();
    std::vector<float> S(n);
    BiasSpectrumWorkspace ws;
    sampling_bias_tree_spectrum(tree, rho, ws, S.data());
    return gfs[n - 1] - (theta * S[n - 1]) / rho;
}

// The -B intervals of the -s -n fit by a parametric bootstrap on the machinery of
// estimation/bootstrap.h. Every data set is drawn as the sampling-bias test draws its runs: a
// fresh coalescent tree of n genomes, its leaf branches lengthened by the time kBiasPopulation
// lineages take to come down to n, its spectrum and Poisson counts at the fitted point, the core
// added to class n. Counts drawn around the expected spectrum alone would leave out how much
// the spectrum varies from genealogy to genealogy, which is most of its spread: such intervals
// cover the truth far less often than 95 %. Each data set is refitted as the data were (the
// profile from the fitted rho, the whole search where that finds nothing), and its core formed
// as the data's is, on its own genealogy as a user would give it (before the lengthening),
// prepared and rescaled for sampling bias as the run's tree was (scale: with the default
// scaling). The replicates' generators are seeded from a seed derived from the run's, so that
// they are not those of the neutral fit's -B.
BootstrapIntervals bias_bootstrap_intervals(const FitData& data, bool scale, float theta, float rho,
                                            float core, int count, int threads) {
    BootstrapSetup setup;
    setup.data = &data;
    setup.theta = theta;
    setup.rho = rho;
    setup.core = core;
    setup.rng_type = gsl_rng_default;
    setup.seed = replicate_seed(gsl_rng_default_seed, -1);
    const int n = data.n;
    std::vector<BootstrapEstimate> estimates(static_cast<size_t>(count > 0 ? count : 0));
    const RunPool pool(worker_count(threads), 1);
    pool.run(
        0, count,
        [&](int r, int, int) {
            Random random(setup.rng_type, replicate_seed(setup.seed, r));
            Tree genealogy(n);
            std::vector<Node*> work;
            draw_coalescent_tree(genealogy, work, random);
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
            e.core = bias_core(given, d.gfs, fit.theta, fit.rho);
        },
        [](int, int) { return true; });
    return bootstrap_intervals_from(setup, estimates);
}

void print_bias_intervals(const BootstrapIntervals& intervals) {
    std::printf(
        "\n95 %% bootstrap intervals under sampling bias from %d data sets simulated on random "
        "genealogies:\n",
        intervals.replicates);
    std::printf("quantity\testimate\tlower\tupper\n");
    for (const BootstrapInterval& row : intervals.rows)
        std::printf("%s\t%.4f\t%.4f\t%.4f\n", row.name.c_str(), row.estimate, row.lower, row.upper);
    if (intervals.failed > 0)
        std::printf("WARNING: %d of %d bootstrap data sets could not be fitted and are left out\n",
                    intervals.failed, intervals.replicates);
    std::printf("\n");
}

}  // namespace

void run_samplingbias_stage(const RunInputs& in, const PreparedTree& prepared, const NeutralResult& neutral,
                            Random& random, SamplingBiasResult* result) {
    const int n = in.n;
    const RunSettings& s = in.settings;
    const bool verbose = s.verbose != 0;
    Tree tree(prepared.tree);

    if (verbose) std::printf("Re-estimating theta and rho for sampling bias\n");
    // Without scaling there is no second height estimate: the bias parameters then equal the
    // neutral ones.
    float H2 = prepared.H1;
    if (s.scale_tree) {
        const BiasTimeScale b = rescale_for_sampling_bias(tree);
        H2 = b.estimated_height;
        if (verbose) {
            std::printf("Faktor is: %.2f\n", static_cast<double>(b.time_factor));
            std::printf("Estimated Height is: %.2f\n", static_cast<double>(H2));
            std::printf("New tree height is now: %.2f\n", static_cast<double>(b.final_height));
        }
    }

    float theta_b = 0.0f;
    float rho_b = 0.0f;
    float core_b = 0.0f;
    if (s.skip_neutrality_test) {
        if (s.estimate) {
            std::printf("Estimating theta and rho under sampling bias...this may take some time\n");
            const SearchedFit fit = fit_and_search(neutral.fit_data, FitModel::kSamplingBias);
            print_searched_fit(fit, neutral.fit_data, FitModel::kSamplingBias);
            theta_b = fit.theta;
            rho_b = fit.rho;
            result->estimated = fit.estimated;
            result->fit_edge = fit.edge;
        } else {
            std::printf("Setting theta ,rho and core for samplingbias to user input:\n");
            theta_b = s.user_theta;
            rho_b = s.user_rho;
            core_b = s.user_core;
        }
    } else {
        result->estimated = neutral.estimated;
        rho_b = (neutral.rho * prepared.H1) / H2;
        theta_b = (neutral.theta * prepared.H1) / H2;
    }
    std::printf("parameters under samplingbias:\ttheta = %f \t rho = %f\n\n\n", static_cast<double>(theta_b),
                static_cast<double>(rho_b));
    if (verbose) std::printf("computing chisquare under samplingbias\n");

    const std::vector<float> D = sampling_bias_expectation(n, theta_b, rho_b, 0.0f);
    Diagnostics chi_warnings;
    const float chi_b = chi_square(in.gfs.data(), D.data(), n, &chi_warnings);
    print_diagnostics(chi_warnings);
    if (verbose) std::printf("\nSampling bias:\tChi^2:\t%.2f\n\n", static_cast<double>(chi_b));

    std::vector<float> TGb(static_cast<size_t>(n));
    BiasSpectrumWorkspace ws;
    sampling_bias_tree_spectrum(tree, rho_b, ws, TGb.data());

    if (verbose) {
        std::printf("Estimated GFS with samplingbias:\n");
        print_spectrum(D.data(), n, 1.0f, 1.0f);
        std::printf("Input GFS:\n");
        print_spectrum(in.gfs.data(), n, 1.0f, 1.0f);
        std::printf("Estimated GFS with samplingbias given the tree:\n");
        print_spectrum(TGb.data(), n, theta_b, rho_b);
    }

    const float Kb = core_size(in.gfs[n - 1], TGb[n - 1], theta_b, rho_b);
    if (s.estimate) {
        core_b = Kb;
        if (rho_not_estimated(*result)) {
            std::printf(
                "core size and rho under sampling bias are not estimated: the likelihood has no maximum at a "
                "positive rho\n");
        } else {
            std::printf("estimated core size under sampling bias = %.2f\n", static_cast<double>(core_b));
            if (result->estimated) print_core_warning(core_b);
        }
        // -B: the intervals of the fit under sampling bias, where there is one of its own.
        if (s.skip_neutrality_test && result->estimated && s.bootstrap_replicates > 0)
            print_bias_intervals(bias_bootstrap_intervals(neutral.fit_data, s.scale_tree != 0, theta_b, rho_b,
                                                          core_b, s.bootstrap_replicates,
                                                          s.threads < 0 ? 1 : s.threads));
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

    result->ran = true;
    result->theta = theta_b;
    result->rho = rho_b;
    result->core = core_b;
    result->chi = chi_b;
    result->runs = in.runs;
    // Above the enumeration's range nothing should come out not finite; should it still, there
    // is nothing a test could compare. Up to it the test says itself why it does not run.
    bool finite = std::isfinite(chi_b);
    for (float v : D) finite = finite && std::isfinite(v);
    if (n > kBiasFloatFormulasUpTo && !finite) {
        std::printf(
            "WARNING: the expected spectrum under sampling bias is not finite - the sampling-bias test is "
            "skipped and gives no verdict\n\n");
        return;
    }

    std::printf("Testing the hypothesis of sampling bias:...this may take some time\n");
    if (verbose) std::printf("%d runs will be done:\n", in.runs);
    SimulationTestResult test;
    {
        SimulationFilesObserver files(kBiasChisFile, kBiasCountsFile,
                                      SimulationFilesObserver::Display::kRunNumbers, in.runs, s.verbose);
        const StopSignalScope stop_scope;
        if (s.threads >= 0) {
            files.write_in_background();
            test = sampling_bias_simulation_test(n, theta_b, rho_b, in.runs, chi_b,
                                                 run_streams(s, random, in.pool), files);
        } else {
            test = sampling_bias_simulation_test(n, theta_b, rho_b, in.runs, chi_b, random, files);
        }
        files.finish();
        if (files.failed_file()) {
            print_sim_write_error(files.failed_file());
            result->sim_write_failed = true;
            return;
        }
        result->sim_files = files.written_files();
    }
    std::printf("%s", test_status_message(test.status));
    if (test.status == TestStatus::kStoppedUndrawable) std::fflush(stdout);
    // Interrupted: the runs so far are in the files, but there is no verdict.
    if (stop_signal() != 0) return;
    result->test_ran = true;
    result->pvalue = test.pvalue;
    std::printf(
        "%s", verdict_text("neutral evolution + sampling bias", "sampling-bias test", test, in.runs).c_str());
}

}  // namespace tavrigen

// driver/stage_neutral.cpp -- the neutral-model stage: theta, rho and core from the fit or from
// the user, the fitted spectra, the core size, the chi-square and the neutrality test.
#include <cstdio>

#include <gsl/gsl_rng.h>

#include "driver/part_file.h"
#include "driver/print_spectrum.h"
#include "driver/run_output.h"
#include "driver/sim_files.h"
#include "driver/stages.h"
#include "driver/verdict.h"
#include "estimation/core_size.h"
#include "estimation/time_scale.h"
#include "parallel/run_pool.h"
#include "simulation/chisquare.h"
#include "simulation/neutral_simulation.h"
#include "spectrum/pair_difference.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"

namespace tavrigen {

RunStreams run_streams(const RunSettings& s, const Random& random, ThreadPool* pool) {
    RunStreams streams;
    streams.type = random.type();
    streams.seed = random.seed();
    streams.threads = s.threads < 0 ? 1 : s.threads;
    streams.pool = pool;
    // The workers write the simulation-file lines of their runs.
    streams.format_counts = append_sim_counts;
    return streams;
}

namespace {

// --runs A:B: only those runs of the test, into the part file for tavrigen-combine.
void run_neutral_part(const RunInputs& in, const Random& random, NeutralResult* result) {
    const RunSettings& s = in.settings;
    std::printf("Testing the hypothesis of neutral evolution:...runs %d to %d of %d\n", s.runs_first,
                s.runs_last - 1, in.runs);
    RunStreams streams = run_streams(s, random, in.pool);
    streams.first = s.runs_first;
    streams.last = s.runs_last;
    const PartHeader header{in.runs,       s.runs_first, s.runs_last, in.n,
                            result->theta, result->rho,  result->chi, part_origin(in, random)};
    PartFileObserver part(kPartFile, header);
    SimulationTestResult test;
    {
        const StopSignalScope stop_scope;
        test =
            neutrality_simulation_test(in.n, result->theta, result->rho, in.runs, result->chi, streams, part);
    }
    std::printf("%s", test_status_message(test.status));
    if (stop_signal() != 0) return;
    if (!part.commit(test)) {
        std::printf("ERROR: cannot write %s\n", kPartFile);
        result->part_failed = true;
        return;
    }
    std::printf("%d runs written to %s; tavrigen-combine joins the parts\n", test.runs_done, kPartFile);
}

}  // namespace

void run_neutral_stage(const RunInputs& in, const PreparedTree& prepared, Random& random,
                       NeutralResult* result) {
    const int n = in.n;
    const RunSettings& s = in.settings;
    const bool verbose = s.verbose != 0;

    result->theta = 0.0f;
    result->rho = 0.0f;
    result->core = 0.0f;
    result->fit_data.n = n;
    result->fit_data.tree = &prepared.tree;
    result->fit_data.gfs = in.gfs;
    result->fit_data.include_core = s.include_core;
    result->fit_data.threads = s.threads >= 0 ? worker_count(s.threads) : 1;
    result->fit_data.pool = in.pool;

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

    // A part of a split test takes the fit of the whole data set where it is at hand.
    EarlierFit earlier = EarlierFit::kNone;
    if (s.estimate && s.runs_last >= 0) {
        EarlierFitValues fit;
        std::string why;
        earlier = earlier_fit(in, &fit, &why);
        if (earlier == EarlierFit::kForeign) {
            std::printf("ERROR: %s\n", why.c_str());
            result->part_failed = true;
            return;
        }
        if (earlier == EarlierFit::kTaken) {
            std::printf("theta and rho from the fit in %s\n", kResultsFile);
            result->theta = fit.theta;
            result->rho = fit.rho;
            result->estimated = result->fitted = fit.fitted;
        }
    }
    if (s.estimate && earlier == EarlierFit::kNone) {
        std::printf("Estimating theta and rho...this may take some time\n");
        std::printf("Initializing the tree structure...\n");
        std::printf("done.\nTesting to computing probabilities along the tree...\n");
        std::printf("done.\nEstimation of theta and rho...\n");
        const SearchedFit fit = fit_and_search(result->fit_data, FitModel::kOnTree);
        print_searched_fit(fit, result->fit_data, FitModel::kOnTree);
        result->theta = fit.theta;
        result->rho = fit.rho;
        result->estimated = fit.estimated;
        // A fit that found no point with a finite likelihood estimated nothing.
        result->fitted = fit.estimated;
        // The outcome of the whole fit: a point the search found counts as converged, but a
        // simplex stopped at its cap says so, as its warning does.
        result->fit_status = fit.replaced && fit.simplex.status != FitStatus::kIterationCap
                                 ? FitStatus::kConverged
                                 : fit.simplex.status;
        result->fit_edge = fit.edge;
        result->fit_steps = fit.simplex.steps.size();
    }
    const float theta = result->theta;
    const float rho = result->rho;
    std::printf("parameters for neutral evolution:\t theta = %f \t rho = %f\n\n\n",
                static_cast<double>(theta), static_cast<double>(rho));

    expected_spectrum(result->expected.data(), n, theta, rho, 0.0f);
    SpectrumWorkspace ws;
    tree_spectrum(prepared.tree, rho, ws, result->TG.data());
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
    const float K = core_size(in.gfs[n - 1], result->TG[n - 1], theta, rho);
    if (s.estimate) {
        result->core = K;
        if (rho_not_estimated(*result)) {
            std::printf(
                "core size and rho are not estimated: the likelihood has no maximum at a positive rho\n");
        } else {
            std::printf("estimated core size = %.2f\n", static_cast<double>(result->core));
            if (result->estimated) print_core_warning(result->core);
        }
        // A part's intervals would be thrown away: the whole run's fit has them.
        if (result->estimated && s.bootstrap_replicates > 0 && s.runs_last < 0) {
            // Each replicate seeds its own generator from the run's seed, so the run's own draws
            // (the neutrality test's) are those of a run without -B.
            BootstrapSetup setup = make_bootstrap_setup(result->fit_data, theta, rho, result->core,
                                                        gsl_rng_default, gsl_rng_default_seed);
            setup.time_scale_estimated = s.scale_tree != 0;
            result->intervals =
                bootstrap_intervals(setup, s.bootstrap_replicates, s.threads < 0 ? 1 : s.threads);
            if (setup.time_scale_estimated) {
                const HeightInterval h = height_interval(n, static_cast<double>(prepared.H1));
                result->intervals.rows.push_back({"tree_height", h.estimate, h.lower, h.upper});
            }
            result->have_intervals = true;
            print_intervals(result->intervals, s.scale_tree != 0);
        }
    } else if (verbose) {
        const double core = static_cast<double>(result->core);
        if (static_cast<double>(K) - 5.0 > core) {
            std::printf("Note: core is set to %.0f a higher value would fit better.\n", core);
        }
        if (core > static_cast<double>(K) + 5.0) {
            std::printf("Note: core is set to %.0f a lower value would fit better.\n", core);
        }
    }

    if (s.runs_last < 0)
        run_given_tree_tests(in, result->fit_data, s.estimate && result->estimated, rho, &result->given_tree);

    Diagnostics chi_warnings;
    result->chi = chi_square(in.gfs.data(), result->expected.data(), n, &chi_warnings);
    print_diagnostics(chi_warnings);
    if (verbose) std::printf("\n\nChi^2:\t%.2f\n\n", static_cast<double>(result->chi));

    if (!s.skip_neutrality_test && s.runs_last >= 0) {
        run_neutral_part(in, random, result);
        return;
    }
    if (!s.skip_neutrality_test) {
        std::printf("Testing the hypothesis of neutral evolution:...this may take some time\n");
        if (verbose) std::printf("%d runs will be done:\n", in.runs);
        SimulationTestResult test;
        {
            SimulationFilesObserver files(kChisFile, kCountsFile, SimulationFilesObserver::Display::kRuler,
                                          in.runs, s.verbose);
            const StopSignalScope stop_scope;
            if (s.threads >= 0) {
                files.write_in_background();
                test = neutrality_simulation_test(n, theta, rho, in.runs, result->chi,
                                                  run_streams(s, random, in.pool), files);
            } else {
                test = neutrality_simulation_test(n, theta, rho, in.runs, result->chi, random, files);
            }
            files.finish();
            if (files.failed_file()) {
                std::printf("\n");
                print_sim_write_error(files.failed_file());
                result->sim_write_failed = true;
                return;
            }
            result->sim_files = files.written_files();
        }
        std::printf("%s", test_status_message(test.status));
        if (test.status == TestStatus::kStoppedUndrawable) std::fflush(stdout);
        if (test.status == TestStatus::kCompleted) {
            std::printf("|100%%\n");
            std::fflush(stdout);
        }
        result->pvalue = test.pvalue;
        result->test_status = test.status;
        result->runs_done = test.runs_done;
        // Interrupted: the runs so far are in the files, but there is no verdict.
        if (stop_signal() != 0) return;
        result->test_ran = true;
        std::printf("%s", verdict_text("neutral evolution", "neutrality test", test, in.runs).c_str());
    }
}

float pair_term(const PreparedTree& prepared, const NeutralResult& result) {
    return pair_difference_on_tree(prepared.tree, result.theta, result.rho,
                                   result.fit_data.spectrum_threads()) /
           2.0f;
}

void complete_tree_spectrum(const PreparedTree& prepared, NeutralResult* result) {
    if (result->TG_computed) return;
    SpectrumWorkspace ws;
    tree_spectrum(prepared.tree, result->rho, ws, result->TG.data());
    result->TG_computed = true;
}

}  // namespace tavrigen

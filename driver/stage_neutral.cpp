// driver/stage_neutral.cpp -- the neutral-model stage: theta, rho and core from the fit or from
// the user, the fitted spectra, the core size, the chi-square and the neutrality test.
#include <cstdio>
#include <string>
#include <utility>

#include <gsl/gsl_rng.h>

#include "analysis/neutral_model.h"
#include "driver/neutral_printout.h"
#include "driver/part_file.h"
#include "driver/run_output.h"
#include "driver/sim_files.h"
#include "driver/simulation_test_run.h"
#include "driver/stages.h"
#include "driver/verdict.h"
#include "estimation/core_size.h"
#include "parallel/run_pool.h"
#include "simulation/chisquare.h"
#include "simulation/neutral_simulation.h"
#include "spectrum/pair_difference.h"
#include "spectrum/tree_conditional.h"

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

namespace {

// The fit of the whole data set that a part of a split test takes where it is at hand: kTaken
// puts its theta and rho into result; kForeign, the results of other data, fails the part.
EarlierFit take_earlier_fit(const RunInputs& in, NeutralResult* result) {
    EarlierFitValues fit;
    std::string why;
    const EarlierFit earlier = earlier_fit(in, &fit, &why);
    if (earlier == EarlierFit::kForeign) {
        std::printf("ERROR: %s\n", why.c_str());
        result->part_failed = true;
    }
    if (earlier == EarlierFit::kTaken) {
        std::printf("theta and rho from the fit in %s\n", kResultsFile);
        result->theta = fit.theta;
        result->rho = fit.rho;
        result->estimated = result->fitted = fit.fitted;
    }
    return earlier;
}

// The neutrality test of the whole run, into the simulation files; a file that cannot be written
// is said and ends the run (sim_write_failed).
void run_neutrality_test(const RunInputs& in, Random& random, NeutralResult* result) {
    const RunSettings& s = in.settings;
    std::printf("Testing the hypothesis of neutral evolution:...this may take some time\n");
    if (s.verbose != 0) std::printf("%d runs will be done:\n", in.runs);
    const TestIntoFiles run = run_test_into_files(
        kChisFile, kCountsFile, SimulationFilesObserver::Display::kRuler, in.runs, s.verbose, s.threads >= 0,
        [&](RunObserver& files) {
            if (s.threads >= 0)
                return neutrality_simulation_test(in.n, result->theta, result->rho, in.runs, result->chi,
                                                  run_streams(s, random, in.pool), files);
            return neutrality_simulation_test(in.n, result->theta, result->rho, in.runs, result->chi, random,
                                              files);
        });
    if (!run.failed_file.empty()) {
        std::printf("\n");
        print_sim_write_error(run.failed_file.c_str());
        result->sim_write_failed = true;
        return;
    }
    result->sim_files = run.files;
    print_neutrality_test_end(run.test);
    result->pvalue = run.test.pvalue;
    result->test_status = run.test.status;
    result->runs_done = run.test.runs_done;
    // Interrupted: the runs so far are in the files, but there is no verdict.
    if (stop_signal() != 0) return;
    result->test_ran = true;
    std::printf("%s", verdict_text("neutral evolution", "neutrality test", run.test, in.runs).c_str());
}

}  // namespace

void run_neutral_stage(const RunInputs& in, const PreparedTree& prepared, Random& random,
                       NeutralResult* result) {
    const int n = in.n;
    const RunSettings& s = in.settings;
    const bool verbose = s.verbose != 0;
    const bool part = s.runs_last >= 0;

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

    // Fit, or take the fit of the whole data set, or the user's values.
    const EarlierFit earlier = s.estimate && part ? take_earlier_fit(in, result) : EarlierFit::kNone;
    if (earlier == EarlierFit::kForeign) return;
    if (s.estimate && earlier == EarlierFit::kNone) {
        print_fit_start();
        const SearchedFit fit = fit_and_search(result->fit_data, FitModel::kOnTree);
        print_searched_fit(fit, result->fit_data, FitModel::kOnTree);
        const FitOutcome outcome = fit_outcome(fit);
        result->theta = fit.theta;
        result->rho = fit.rho;
        // A fit that found no point with a finite likelihood estimated nothing.
        result->estimated = result->fitted = fit.estimated;
        result->fit_status = outcome.status;
        result->fit_edge = outcome.edge;
        result->fit_steps = outcome.steps;
    }
    const float theta = result->theta;
    const float rho = result->rho;
    print_neutral_parameters(theta, rho);

    // The spectra, and the core: families in all n genomes beyond what the model without core
    // expects there.
    NeutralSpectra spectra =
        neutral_spectra(prepared.tree, n, theta, rho, result->fit_data.spectrum_threads());
    if (verbose) print_neutral_spectra(spectra, in.gfs, theta, rho);
    const float K = core_size(in.gfs[n - 1], spectra.on_tree[n - 1], theta, rho);
    if (s.estimate) {
        result->core = K;
        print_fitted_core(*result);
    } else if (verbose) {
        print_core_advice(core_advice(K, result->core), result->core, "core");
    }
    result->expected = std::move(spectra.expected);
    result->TG = std::move(spectra.on_tree);
    result->TG_computed = true;

    // -B; a part's intervals would be thrown away: the whole run's fit has them. Each replicate
    // seeds its own generator from the run's seed, so the run's own draws (the neutrality
    // test's) are those of a run without -B.
    if (s.estimate && result->estimated && s.bootstrap_replicates > 0 && !part) {
        result->intervals = neutral_bootstrap_intervals(
            result->fit_data, theta, rho, result->core, s.bootstrap_replicates, s.threads < 0 ? 1 : s.threads,
            s.scale_tree != 0, prepared.H1, gsl_rng_default, gsl_rng_default_seed);
        result->have_intervals = true;
        print_intervals(result->intervals, s.scale_tree != 0);
    }

    if (!part)
        run_given_tree_tests(in, result->fit_data, s.estimate && result->estimated, rho, &result->given_tree);

    Diagnostics chi_warnings;
    result->chi = chi_square(in.gfs.data(), result->expected.data(), n, &chi_warnings);
    print_chi_square(result->chi, chi_warnings, verbose);

    if (s.skip_neutrality_test) return;
    if (part) {
        run_neutral_part(in, random, result);
    } else {
        run_neutrality_test(in, random, result);
    }
}

float pair_term(const PreparedTree& prepared, const NeutralResult& result) {
    return pair_difference_on_tree(prepared.tree, result.theta, result.rho,
                                   result.fit_data.spectrum_threads()) /
           2.0f;
}

void complete_tree_spectrum(const PreparedTree& prepared, NeutralResult* result) {
    // Does nothing when the stage already computed the spectrum. It otherwise relies on TG having
    // been sized there, as happens when skip_all ends the stage early.
    if (result->TG_computed) return;
    SpectrumWorkspace ws;
    tree_spectrum(prepared.tree, result->rho, ws, result->TG.data());
    result->TG_computed = true;
}

}  // namespace tavrigen

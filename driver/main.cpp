// driver/main.cpp -- the entry point: one run through the analysis stages.
#include <cstdio>
#include <optional>

#include "driver/results_json.h"
#include "driver/sim_files.h"
#include "driver/stages.h"
#include "io/atomic_file.h"
#include "io/directory_lock.h"
#include "parallel/parked_threads.h"
#include "simulation/random.h"
#include "simulation/run_pool.h"
#include "tavrigen/gsl_errors.h"

int main(int argc, char** argv) {
    tavrigen::report_gsl_errors_as_values();
    using namespace tavrigen;
    if (print_help_or_version(argc, argv)) return 0;
    std::optional<Random> random = Random::from_environment();
    if (!random) {
        std::printf("ERROR: GSL_RNG_TYPE names no known random number generator\n");
        return -1;
    }

    // One run per working directory, for the whole run: a second one would mix its simulation
    // lines and results with ours. Where no lock can be had the run goes on unprotected.
    DirectoryLock lock;
    if (lock.acquire(".", true) == LockStatus::kBusy) {
        std::printf("ERROR: another tavrigen run is using this directory\n");
        return -1;
    }

    RunInputs inputs;
    if (read_inputs(argc, argv, &inputs) != 0) return -1;
    if (inputs.settings.runs_last >= 0 && inputs.settings.runs_last > inputs.runs) {
        std::printf("ERROR: --runs %d:%d reaches beyond the %d runs of the test\n",
                    inputs.settings.runs_first, inputs.settings.runs_last, inputs.runs);
        return -1;
    }
    // Results that cannot be saved are not worth the simulations: find out now.
    if (!can_create_files_in(".")) {
        std::printf("ERROR: cannot write %s\n", kParameterFile);
        return -1;
    }
    const RunRecord record = record_of_inputs(inputs, argc, argv);
    // With -j the threads start now, while nothing else runs, and serve every stage.
    if (inputs.settings.threads >= 0) ParkedThreads::shared().reserve(worker_count(inputs.settings.threads));

    PreparedTree tree;
    if (prepare_tree_stage(inputs, &tree) != 0) return -1;

    NeutralResult neutral;
    run_neutral_stage(inputs, tree, *random, &neutral);
    if (neutral.sim_write_failed) return -1;
    // A SIGINT or SIGTERM during a simulation test ends the run here, by that signal, with no
    // report and no result files.
    end_by_stop_signal();
    // --runs: this run was one part of a split test, which tavrigen-combine completes.
    if (inputs.settings.runs_last >= 0) return neutral.part_failed ? -1 : 0;
    const float P = pair_term(tree, neutral);

    SamplingBiasResult bias;
    if (inputs.settings.samplingbias && !inputs.settings.skip_all)
        run_samplingbias_stage(inputs, tree, neutral, *random, &bias);
    if (bias.sim_write_failed) return -1;
    end_by_stop_signal();
    print_test_comparison(inputs.n, neutral, bias);

    complete_tree_spectrum(tree, &neutral);
    const ReportFigures report = compute_report(inputs, neutral, tree.H1, P);
    // A core at a rho on the way to 0 is no estimate: no warning about its sign either.
    print_report(report, inputs.settings.estimate && neutral.estimated && !rho_not_estimated(neutral));
    std::optional<ResultIntervals> intervals;
    if (neutral.have_intervals) {
        intervals.emplace();
        for (const BootstrapInterval& row : neutral.intervals.rows)
            intervals->quantities.push_back({row.name, row.estimate, row.lower, row.upper});
    }
    const ResultsRecord results{
        given_options(argc, argv), inputs, record, *random, tree, neutral, bias, report, intervals};
    if (write_result_files(neutral, bias, record, results_json_text(results)) != 0) return -1;
    return 0;
}

// driver/main.cpp -- the entry point: one run through the analysis stages.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "driver/options.h"
#include "driver/results_json.h"
#include "driver/sim_files.h"
#include "driver/stages.h"
#include "io/atomic_file.h"
#include "io/directory_lock.h"
#include "parallel/run_pool.h"
#include "parallel/thread_pool.h"
#include "simulation/random.h"
#include "tavrigen/gsl_errors.h"

namespace {

// Whether the run simulates into sims/: the neutrality test or the sampling-bias test.
bool writes_simulations(const tavrigen::RunSettings& s) {
    return !s.skip_all && (!s.skip_neutrality_test || s.samplingbias);
}

// -b keeps the tree's lengths as coalescent time; a tree far from the height a coalescent tree
// has (2(1 - 1/n), 1 to 2) is most likely in substitutions per site, and the fit on it means
// nothing.
void warn_of_unscaled_height(const tavrigen::RunInputs& in, const tavrigen::PreparedTree& tree) {
    const float height = tree.preparation.height_as_read;
    if (in.settings.scale_tree != 0 || !(height < 0.05f || height > 50.0f)) return;
    std::printf(
        "WARNING: with -b the tree's height of %g is taken as coalescent time, while a coalescent tree of %d "
        "genomes is about %.2f high - for branch lengths in substitutions per site leave out -b\n",
        static_cast<double>(height), in.n, 2.0 * (1.0 - 1.0 / in.n));
}

int run(int argc, char** argv) {
    using namespace tavrigen;
    if (print_help_or_version(argc, argv)) return 0;
    // Options may stand before the three arguments; everything below sees them after.
    std::vector<char*> arguments = arguments_in_order(argc, argv);
    arguments.push_back(nullptr);
    argv = arguments.data();
    const std::string bad_seed = rng_seed_error(std::getenv("GSL_RNG_SEED"));
    if (!bad_seed.empty()) {
        std::printf("%s", bad_seed.c_str());
        return -1;
    }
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
    const std::string too_many = replicate_memory_error(
        inputs.settings, static_cast<long long>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGESIZE));
    if (!too_many.empty()) {
        std::printf("%s", too_many.c_str());
        return -1;
    }
    // Results that cannot be saved are not worth the simulations: find out now.
    if (!can_create_files_in(".")) {
        std::printf("ERROR: cannot write %s\n", kParameterFile);
        return -1;
    }
    // The simulations need sims/: made here rather than lost. Where it cannot be made, the
    // test's files say so when they cannot be opened.
    if (writes_simulations(inputs.settings)) (void)mkdir("sims", 0777);
    const RunRecord record = record_of_inputs(inputs, argc, argv);
    // With -j the run's threads start now, while nothing else runs, and serve every stage.
    ThreadPool threads;
    if (inputs.settings.threads >= 0) {
        threads.reserve(worker_count(inputs.settings.threads));
        inputs.pool = &threads;
    }

    PreparedTree tree;
    if (prepare_tree_stage(inputs, &tree) != 0) return -1;
    warn_of_unscaled_height(inputs, tree);
    // A families file that cannot be used is found before the long work.
    FamilyStageResult families;
    if (read_families_stage(inputs, tree, &families) != 0) return -1;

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
    run_family_stage(inputs, tree, neutral, &families);
    std::optional<ResultIntervals> intervals;
    if (neutral.have_intervals) {
        intervals.emplace();
        for (const BootstrapInterval& row : neutral.intervals.rows)
            intervals->quantities.push_back({row.name, row.estimate, row.lower, row.upper});
    }
    const ResultsRecord results{given_options(argc, argv),
                                inputs,
                                record,
                                *random,
                                tree,
                                neutral,
                                bias,
                                report,
                                intervals,
                                &families};
    if (write_result_files(neutral, bias, record, results_json_text(results),
                           family_result_files(families)) != 0)
        return -1;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tavrigen::report_gsl_errors_as_values();
    // An allocation that fails anywhere in the run ends it with a message, not an abort.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::printf(
            "ERROR: out of memory - give fewer runs or replicates, or run on a machine with more memory\n");
        return -1;
    }
}

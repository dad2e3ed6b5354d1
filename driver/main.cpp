// driver/main.cpp -- the entry point: one run through the analysis stages.
#include <cstdio>
#include <optional>

#include "driver/sim_files.h"
#include "driver/stages.h"
#include "simulation/random.h"

int main(int argc, char** argv) {
    using namespace tavrigen;
    if (print_help_or_version(argc, argv)) return 0;
    std::optional<Random> random = Random::from_environment();
    if (!random) {
        std::printf("ERROR: GSL_RNG_TYPE names no known random number generator\n");
        return -1;
    }

    RunInputs inputs;
    if (read_inputs(argc, argv, &inputs) != 0) return -1;

    PreparedTree tree;
    if (prepare_tree_stage(inputs, &tree) != 0) return -1;

    NeutralResult neutral;
    run_neutral_stage(inputs, tree, *random, &neutral);
    // A SIGINT or SIGTERM during a simulation test ends the run here, by that signal, with no
    // report and no result files.
    end_by_stop_signal();
    const float P = pair_term(tree, neutral);

    SamplingBiasResult bias;
    if (inputs.settings.samplingbias && !inputs.settings.skip_all)
        run_samplingbias_stage(inputs, tree, neutral, *random, &bias);
    end_by_stop_signal();
    print_test_comparison(inputs.n, neutral, bias);

    complete_tree_spectrum(tree, &neutral);
    print_report(inputs, neutral, tree.H1, P);
    if (write_result_files(neutral, bias) != 0) return -1;
    return 0;
}

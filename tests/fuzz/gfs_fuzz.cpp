// tests/fuzz/gfs_fuzz.cpp -- libFuzzer target: arbitrary bytes as the gene
// frequency file of a fixed five-leaf tree, read as the program reads it and
// carried through the fit, the fitted spectra, a neutrality test of two runs
// (or the sampling-bias stage) and the report. Run it where there is no sims/: the test then saves nothing.
#include <cstddef>
#include <cstdint>

#include "driver/stages.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

fuzzsupport::ProgramFiles* files = nullptr;

}  // namespace

using namespace tavrigen;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    files = fuzzsupport::start_program("(((1:0.1,2:0.1):0.3,3:0.4):0.2,(4:0.25,5:0.25):0.35);", "");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!files->gfs.assign(data, size)) __builtin_trap();
    // Two simulation runs: the default 10000 would cost a thousand times the
    // rest. Inputs of odd length take the sampling-bias road instead, with
    // its own fit (-s -n).
    const bool bias = (size & 1) != 0;
    char* argv[] = {const_cast<char*>("tavrigen"),
                    const_cast<char*>(files->tree.path()),
                    const_cast<char*>(files->gfs.path()),
                    const_cast<char*>("5"),
                    const_cast<char*>("-q"),
                    const_cast<char*>("2"),
                    const_cast<char*>(bias ? "-s" : nullptr),
                    const_cast<char*>("-n"),
                    nullptr};
    RunInputs in;
    if (read_inputs(bias ? 8 : 6, argv, &in) != 0) return 0;
    PreparedTree tree;
    if (prepare_tree_stage(in, &tree) != 0) __builtin_trap();  // the tree is fixed and valid
    NeutralResult neutral;
    run_neutral_stage(in, tree, files->random, &neutral);
    const float P = pair_term(tree, neutral);
    if (bias) {
        SamplingBiasResult bias_result;
        run_samplingbias_stage(in, tree, neutral, files->random, &bias_result);
    }
    complete_tree_spectrum(tree, &neutral);
    print_report(compute_report(in, neutral, tree.H1, P), in.settings.estimate && neutral.estimated);
    return 0;
}

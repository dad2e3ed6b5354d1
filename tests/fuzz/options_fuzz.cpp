// tests/fuzz/options_fuzz.cpp -- libFuzzer target: arbitrary bytes, cut at
// NUL bytes, as the command line after the two file names (N first, then
// the options), through the option parser, the input summary and, for the
// option sets that run no fit and at most three simulation runs, the stages
// and the report. Run it where there is no sims/: the tests then save nothing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "driver/stages.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

fuzzsupport::ProgramFiles* files = nullptr;

}  // namespace

using namespace tavrigen;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    files = fuzzsupport::start_program("((1:0.5,2:0.5):0.25,(3:0.3,4:0.3):0.45);", "40 12 7 100\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<std::string> words;
    std::string word;
    for (size_t i = 0; i < size; i++) {
        if (data[i] == 0) {
            words.push_back(word);
            word.clear();
        } else {
            word.push_back(static_cast<char>(data[i]));
        }
    }
    words.push_back(word);

    std::vector<char*> argv = {const_cast<char*>("tavrigen"), const_cast<char*>(files->tree.path()),
                               const_cast<char*>(files->gfs.path())};
    for (std::string& w : words) argv.push_back(&w[0]);
    argv.push_back(nullptr);
    const int argc = static_cast<int>(argv.size()) - 1;

    RunInputs in;
    if (read_inputs(argc, argv.data(), &in) != 0) return 0;
    PreparedTree tree;
    if (prepare_tree_stage(in, &tree) != 0) return 0;
    const RunSettings& s = in.settings;
    // The fit is the gfs target's ground; here what the user's values flow
    // into, with at most three simulation runs per test.
    const bool cheap = s.skip_all || (!s.estimate && in.runs <= 3);
    if (!cheap) return 0;
    NeutralResult neutral;
    run_neutral_stage(in, tree, files->random, &neutral);
    const float P = pair_term(tree, neutral);
    if (s.samplingbias && !s.skip_all) {
        SamplingBiasResult bias_result;
        run_samplingbias_stage(in, tree, neutral, files->random, &bias_result);
    }
    complete_tree_spectrum(tree, &neutral);
    print_report(compute_report(in, neutral, tree.H1, P), in.settings.estimate && neutral.estimated);
    return 0;
}

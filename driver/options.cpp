// driver/options.cpp -- the option table and the parser.
#include "driver/options.h"

#include <cstdio>
#include <cstdlib>

namespace tavrigen {

namespace {

float number(const char* value) { return static_cast<float>(std::atof(value)); }

}  // namespace

const OptionSpec kOptionTable[] = {
    {'a', OptionValue::kNone, "", "skip the fit and every test; report from -t, -r and -c",
     [](RunSettings& s, const char*) { s.skip_all = 1; }},
    {'B', OptionValue::kCount, "0", "bootstrap data sets for 95 % confidence intervals of the fit",
     [](RunSettings& s, const char* v) { s.bootstrap_replicates = std::atoi(v); }},
    {'b', OptionValue::kNone, "", "keep the tree's own time scale (do not scale it)",
     [](RunSettings& s, const char*) { s.scale_tree = 0; }},
    {'c', OptionValue::kNumber, "0", "core genome size (given parameters: no fit)",
     [](RunSettings& s, const char* v) {
         s.user_core = number(v);
         s.estimate = 0;
     }},
    {'d', OptionValue::kNone, "", "quiet: leave out the summaries, spectra and progress",
     [](RunSettings& s, const char*) { s.verbose = 0; }},
    {'g', OptionValue::kNumber, "", "million generations up to the most recent common ancestor",
     [](RunSettings& s, const char* v) {
         s.generations = number(v);
         s.generations_given = 1;
     }},
    {'n', OptionValue::kNone, "", "skip the neutrality test",
     [](RunSettings& s, const char*) { s.skip_neutrality_test = 1; }},
    {'p', OptionValue::kNone, "", "print the prepared tree", [](RunSettings& s, const char*) { s.print_tree = 1; }},
    {'q', OptionValue::kCount, "10000", "number of simulation runs of the tests",
     [](RunSettings& s, const char* v) { s.runs_option = std::atoi(v); }},
    {'r', OptionValue::kNumber, "0", "per-gene loss rate rho (given parameters: no fit)",
     [](RunSettings& s, const char* v) {
         s.user_rho = number(v);
         s.estimate = 0;
     }},
    {'s', OptionValue::kNone, "", "also test neutral evolution with sampling bias",
     [](RunSettings& s, const char*) { s.samplingbias = 1; }},
    {'t', OptionValue::kNumber, "0", "gene gain rate theta (given parameters: no fit)",
     [](RunSettings& s, const char* v) {
         s.user_theta = number(v);
         s.estimate = 0;
     }},
    {'z', OptionValue::kNone, "", "let the core class into the likelihood",
     [](RunSettings& s, const char*) { s.include_core = true; }},
};
const int kOptionCount = static_cast<int>(sizeof kOptionTable / sizeof kOptionTable[0]);

namespace {

const OptionSpec* find_option(char letter) {
    for (int k = 0; k < kOptionCount; ++k)
        if (kOptionTable[k].letter == letter) return &kOptionTable[k];
    return nullptr;
}

}  // namespace

std::string option_help_text() {
    std::string text;
    for (int k = 0; k < kOptionCount; ++k) {
        const OptionSpec& o = kOptionTable[k];
        std::string head = std::string("  -") + o.letter;
        if (o.value == OptionValue::kNumber) head += " NUMBER";
        if (o.value == OptionValue::kCount) head += " COUNT";
        head.resize(head.size() < 14 ? 14 : head.size() + 1, ' ');
        text += head + o.help;
        if (o.default_text[0] != '\0') text += std::string(" (default ") + o.default_text + ")";
        text += "\n";
    }
    return text;
}

int parse_options(int argc, char** argv, RunSettings* settings) {
    for (int i = 4; i < argc; ++i) {
        const char* arg = argv[i];
        if (arg[0] != '-') {
            std::fprintf(stderr, "Options should start with \"-\". You wrote: %s\n", arg);
            continue;
        }
        const OptionSpec* option = find_option(arg[1]);
        // "-" alone has no letter: arg[1] is the string's end, which no option has.
        if (arg[1] == '\0') option = nullptr;
        const char* value = nullptr;
        if (option && option->value != OptionValue::kNone) {
            if (i + 1 >= argc) return -1;
            // The value is converted whatever it looks like, even when it starts with '-'.
            value = argv[++i];
        }
        if (option) {
            option->apply(*settings, value);
        } else {
            std::fprintf(stderr, "Unknown option %s\n", arg);
        }
    }
    return 0;
}

int run_count(const RunSettings& settings) { return settings.runs_option != 0 ? settings.runs_option : kDefaultRuns; }

}  // namespace tavrigen

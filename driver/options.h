// driver/options.h -- the run settings, the table of options they come from, and the parser.
#pragma once

#include <string>

namespace tavrigen {

// The settings every stage reads, filled from the options after the three positional
// arguments.
struct RunSettings {
    int skip_neutrality_test = 0;  // -n
    int samplingbias = 0;          // -s
    float user_theta = 0.0f;       // -t
    float user_rho = 0.0f;         // -r
    float user_core = 0.0f;        // -c
    int estimate = 1;              // cleared by -c, -r or -t
    int verbose = 1;               // cleared by -d
    int skip_all = 0;              // -a
    int runs_option = 0;           // -q, 0 keeps the default
    int print_tree = 0;            // -p
    int generations_given = 0;     // -g
    float generations = 0.0f;      // -g value, million generations up to the MRCA
    int scale_tree = 1;            // cleared by -b
    bool include_core = false;     // -z: class n enters the likelihood
    int bootstrap_replicates = 0;  // -B: data sets simulated for the confidence intervals, 0 for none
};

// What follows an option letter.
enum class OptionValue { kNone, kNumber, kCount };

// One option: its letter, its value, the default shown in the help, one help line, and how it
// changes the settings (value is the next argument, or null for kNone).
struct OptionSpec {
    char letter;
    OptionValue value;
    const char* default_text;
    const char* help;
    void (*apply)(RunSettings& settings, const char* value);
};

// Every option of tavrigen, in help order.
extern const OptionSpec kOptionTable[];
extern const int kOptionCount;

// The option list for a help text, one line per option, from the table.
std::string option_help_text();

// The default number of simulation runs of the tests.
inline constexpr int kDefaultRuns = 10000;

// Scans argv from index 4 on: the second character of an argument selects the option, and a
// value option takes the next argument as its value, whatever it looks like. Returns 0 when the
// whole vector was scanned and -1 when a value option stands last (settings changed so far stay
// changed). Complaints about unknown options and arguments without '-' go to stderr.
int parse_options(int argc, char** argv, RunSettings* settings);

// Number of simulation runs of the tests: kDefaultRuns unless -q gave another value.
int run_count(const RunSettings& settings);

}  // namespace tavrigen

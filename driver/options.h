// driver/options.h -- the run settings, the table of options they come from, and the parser.
#pragma once

#include <string>
#include <vector>

namespace tavrigen {

// The settings every stage reads, filled from the options after the three positional
// arguments.
struct RunSettings {
    int skip_neutrality_test = 0;    // -n
    int samplingbias = 0;            // -s
    float user_theta = 0.0f;         // -t
    float user_rho = 0.0f;           // -r
    float user_core = 0.0f;          // -c
    int estimate = 1;                // cleared by -c, -r or -t
    int verbose = 1;                 // cleared by -d
    int skip_all = 0;                // -a
    int runs_option = 0;             // -q, 0 keeps the default
    int print_tree = 0;              // -p
    int generations_given = 0;       // -g
    float generations = 0.0f;        // -g value, million generations up to the MRCA
    int scale_tree = 1;              // cleared by -b
    bool include_core = false;       // -z: class n enters the likelihood
    int threads = -1;                // -j: worker threads, 0 all cores; -1: one shared stream
    int runs_first = 0;              // --runs A:B, the runs A to B-1 of the neutrality test
    int runs_last = -1;              // -1: no --runs
    int bootstrap_replicates = 0;    // -B: data sets simulated for the confidence intervals, 0 for none
    int given_tree_replicates = -1;  // -G: data sets of the tests given the tree; -1 when not given
    int gene_classes = 1;            // -k: classes of dispensable genes fitted on the tree (1 or 2)
    std::string families_file;       // -f: the families' presence patterns (tavrigen-prep's families.tsv)
};

// What follows an option letter. The parser checks the text before apply sees it:
// kNumber: a decimal or hexadecimal floating-point number that stays finite as a float;
// kCount: a decimal whole number from 0 to kLargestCount; kClasses: "1" or "2"; kFile: a path,
// any text but the empty one.
enum class OptionValue { kNone, kNumber, kCount, kClasses, kFile };

// One option: its letter, its value, the default shown in the help, one help line, and how it
// changes the settings (value is the checked value text, or null for kNone).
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
// The largest value a kCount option takes.
inline constexpr long kLargestCount = 1000000000;

// Why the options cannot be used: the message as printed, "ERROR: ..." naming the option and
// the offending text, with its line end, and the index in argv of the argument it is about.
// Empty message: every argument was a well-formed option.
struct OptionError {
    std::string message;
    int index = 0;
    explicit operator bool() const { return !message.empty(); }
};

// Scans argv from index 4 on. Every argument must be an option of the table: '-' and its
// letter, for a value option followed by the value, glued to the letter ("-t1200") or as the
// next argument ("-t 1200", taken whatever it looks like, so "-t -5" gives -5). A later
// occurrence overrides an earlier one. The scan stops at the first argument that is not an
// option (a stray argument, an unknown letter, several letters after one dash), a value option
// without a value, or a value that its kind does not admit; settings changed before it stay
// changed. The one long option, --runs A:B (whole numbers, 0 <= A < B), takes the next
// argument as its value. Options that are well formed each but not together
// (option_combination_error) end the scan too, at --runs.
[[nodiscard]] OptionError parse_options(int argc, char** argv, RunSettings* settings);

// The checks of values that no single option can make on its own. Each returns the message as
// printed ("ERROR: ...", with its line end), empty when the values can be used.
//
// --runs splits the neutrality test, which -n and -a leave out: the two together are an error.
[[nodiscard]] std::string option_combination_error(const RunSettings& settings);
// GSL_RNG_SEED (its text, or null when not set) must be a whole decimal number from 0 to
// 2^64 - 1: GSL would read "abc" as 0 and "-5" as 2^64 - 5 without a word.
[[nodiscard]] std::string rng_seed_error(const char* seed);
// The replicates of -B and -G are held in memory, some kReplicateBytes each: more than the
// machine's memory (physical_bytes; 0 when unknown, which checks nothing) would end in an
// allocation failure after hours of work, so it is refused up front.
inline constexpr long long kReplicateBytes = 128;
[[nodiscard]] std::string replicate_memory_error(const RunSettings& settings, long long physical_bytes);
// argv with the three positional arguments first and the options after them, in their order,
// so that "tavrigen -q 500 tree.nwk gfs.txt 20" reads as "tavrigen tree.nwk gfs.txt 20 -q 500".
// An argument is an option when it starts with '-' and a letter of the table (its value the
// next argument when not glued to it) or is --runs (and its value); the first three others are
// the positional ones. argv comes back as it is when its first three arguments are no options,
// or when fewer than three others are found (the usual messages then say what is missing).
[[nodiscard]] std::vector<char*> arguments_in_order(int argc, char** argv);

// Number of simulation runs of the tests: kDefaultRuns unless -q gave another value.
int run_count(const RunSettings& settings);

}  // namespace tavrigen

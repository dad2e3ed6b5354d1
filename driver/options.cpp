// driver/options.cpp -- the option table and the parser.
#include "driver/options.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace tavrigen {

namespace {

// Holds the table of one-letter options and everything that reads it: the help text, the parser
// and the reordering of arguments. Parsing finds a letter's row, checks the value against the
// row's kind, and only then calls the row's function, which stores it in RunSettings. The
// converters used there do not report bad text, so that check has to come first. Further functions
// check the combination of options, the random seed and the memory that replicates need.
float number(const char* value) { return static_cast<float>(std::atof(value)); }

}  // namespace

// One row per option: letter, kind of value, default shown in the help, help text, and the
// function that stores the value. A new row reaches the parser and the help without other changes.
// Rows without a value ignore the function's second argument, which is then null.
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
         // Giving any one of -c, -r and -t turns the fit off for all three parameters; the two
         // others keep whatever they hold.
         s.estimate = 0;
     }},
    {'d', OptionValue::kNone, "", "quiet: leave out the summaries, spectra and progress",
     [](RunSettings& s, const char*) { s.verbose = 0; }},
    {'f', OptionValue::kFile, "",
     "gene families' presence patterns (tavrigen-prep's families.tsv): gain branches, single-gain "
     "scores and theta and rho fitted to the patterns",
     [](RunSettings& s, const char* v) { s.families_file = v; }},
    {'G', OptionValue::kCount, "0",
     "bootstrap data sets for the goodness-of-fit test given the tree (and for -k 2's test, 99 without -G)",
     [](RunSettings& s, const char* v) { s.given_tree_replicates = std::atoi(v); }},
    {'g', OptionValue::kNumber, "", "million generations up to the most recent common ancestor",
     [](RunSettings& s, const char* v) {
         s.generations = number(v);
         // A flag of its own tells that -g was given, whatever number came with it.
         s.generations_given = 1;
     }},
    {'j', OptionValue::kCount, "",
     "worker threads of the tests, 0 for all cores (each run its own random stream)",
     [](RunSettings& s, const char* v) { s.threads = std::atoi(v); }},
    {'k', OptionValue::kClasses, "1", "classes of dispensable genes: 2 also fits two loss rates on the tree",
     [](RunSettings& s, const char* v) { s.gene_classes = std::atoi(v); }},
    {'n', OptionValue::kNone, "", "skip the neutrality test",
     [](RunSettings& s, const char*) { s.skip_neutrality_test = 1; }},
    {'p', OptionValue::kNone, "", "print the prepared tree",
     [](RunSettings& s, const char*) { s.print_tree = 1; }},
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
// Derived from the table, so it follows when rows are added or removed.
const int kOptionCount = static_cast<int>(sizeof kOptionTable / sizeof kOptionTable[0]);

namespace {

// Compares case-sensitively, as -b and -B, or -g and -G, are different options.
const OptionSpec* find_option(char letter) {
    for (int k = 0; k < kOptionCount; ++k)
        if (kOptionTable[k].letter == letter) return &kOptionTable[k];
    return nullptr;
}

// What every complaint about the options ends with: where to look next.
const char kSeeHelp[] = " (tavrigen --help lists the options)\n";

std::string quoted(const char* text) { return std::string("\"") + text + "\""; }

// Worded to fit after both "needs" and "needs a value:", and to be kept in step with what
// value_admitted accepts.
std::string value_wanted(const OptionSpec& o) {
    if (o.value == OptionValue::kCount) return "a whole number from 0 to " + std::to_string(kLargestCount);
    if (o.value == OptionValue::kClasses) return "1 or 2";
    if (o.value == OptionValue::kFile) return "a file name";
    return "a finite number";
}

// The whole text must be the number: "1.5x", " 2" and "" are not, nor is "1e12" a count.
bool is_finite_number(const char* text) {
    // strtod and strtol skip leading blanks, so a leading blank has to be refused by hand.
    if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The settings hold floats: a value beyond the float range would be infinite there.
    return *end == '\0' && std::isfinite(static_cast<float>(value));
}

bool is_count(const char* text) {
    if (text[0] == '\0' || std::isspace(static_cast<unsigned char>(text[0]))) return false;
    // strtol reports overflow only through errno and never clears it, so an old ERANGE would
    // condemn a good number.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    // The end test refuses "12x", the range test "-1", and errno a number too long for a long.
    return *end == '\0' && errno != ERANGE && value >= 0 && value <= kLargestCount;
}

// The class count is compared as text, so "01" and "+2" are refused although they have the right
// value.
bool value_admitted(const OptionSpec& o, const char* text) {
    if (o.value == OptionValue::kClasses) return std::string(text) == "1" || std::string(text) == "2";
    if (o.value == OptionValue::kFile) return text[0] != '\0';
    return o.value == OptionValue::kCount ? is_count(text) : is_finite_number(text);
}

// The index is that of the offending argument, so a caller can tell where the error lies.
OptionError error_at(int index, const std::string& what) { return {"ERROR: " + what + kSeeHelp, index}; }

}  // namespace

std::string option_help_text() {
    std::string text;
    for (int k = 0; k < kOptionCount; ++k) {
        const OptionSpec& o = kOptionTable[k];
        std::string head = std::string("  -") + o.letter;
        if (o.value == OptionValue::kNumber) head += " NUMBER";
        if (o.value == OptionValue::kCount || o.value == OptionValue::kClasses) head += " COUNT";
        if (o.value == OptionValue::kFile) head += " FILE";
        // Pads the option's head to column 14, where the help texts line up: "  -B COUNT" has 10
        // characters and gets 4 blanks. A head of 14 or more would still get one blank as
        // separator.
        head.resize(head.size() < 14 ? 14 : head.size() + 1, ' ');
        text += head + o.help;
        if (o.default_text[0] != '\0') text += std::string(" (default ") + o.default_text + ")";
        text += "\n";
    }
    // Written by hand because --runs has no letter and so no row in the table; its indent matches
    // the 14 columns above.
    text +=
        "  --runs A:B  only the runs A to B-1 of the neutrality test, into tavrigen_part.txt\n"
        "              for tavrigen-combine (each run its own random stream)\n";
    return text;
}

namespace {

// "A:B" with 0 <= A < B, both whole decimal numbers that fit an int.
bool parse_run_range(const char* text, int* first, int* last) {
    char* end = nullptr;
    errno = 0;
    const long a = std::strtol(text, &end, 10);
    // The digit test on the first character refuses a sign or a blank that strtol would accept, as
    // in "+3:5". Both results are written only after the second number has passed too, so a
    // refused range leaves the settings alone.
    if (end == text || *end != ':' || errno != 0 || a < 0 || a > INT_MAX ||
        !std::isdigit(static_cast<unsigned char>(*text)))
        return false;
    const char* second = end + 1;
    const long b = std::strtol(second, &end, 10);
    // b <= a refuses an empty range: "5:5" holds no run, while "5:6" holds run 5 alone.
    if (end == second || *end != '\0' || errno != 0 || b <= a || b > INT_MAX ||
        !std::isdigit(static_cast<unsigned char>(*second)))
        return false;
    *first = static_cast<int>(a);
    *last = static_cast<int>(b);
    return true;
}

}  // namespace

// Expects the order made by arguments_in_order: the program name, three positional arguments, then
// options from index 4. It stops at the first error. A repeated option is applied again, so the
// last value wins.
OptionError parse_options(int argc, char** argv, RunSettings* settings) {
    // Remembers where --runs stood, because the combination check after the loop has no argument
    // of its own to point at.
    int runs_at = 0;
    for (int i = 4; i < argc; ++i) {
        const char* arg = argv[i];
        // Tested before the letters, since "--runs" would otherwise be looked up as the option
        // '-'.
        if (std::strcmp(arg, "--runs") == 0) {
            runs_at = i;
            if (i + 1 >= argc) return error_at(i, "option --runs needs a value: FIRST:END");
            const char* value = argv[++i];
            if (!parse_run_range(value, &settings->runs_first, &settings->runs_last))
                return error_at(i,
                                "option --runs needs FIRST:END, whole numbers with 0 <= FIRST < END, not " +
                                    quoted(value));
            continue;
        }
        if (arg[0] != '-') {
            return error_at(i, "stray argument " + quoted(arg) +
                                   ": options start with '-', and a value follows its option");
        }
        // "-" alone has no letter: arg[1] is the string's end, which no option has.
        const OptionSpec* option = arg[1] != '\0' ? find_option(arg[1]) : nullptr;
        if (!option) return error_at(i, "unknown option " + quoted(arg));
        const std::string name = std::string("-") + option->letter;
        // Stays null for an option without a value.
        const char* value = nullptr;
        if (option->value == OptionValue::kNone) {
            // Letters cannot be bundled: "-np" is refused rather than read as -n and -p.
            if (arg[2] != '\0') {
                return error_at(i, "unknown option " + quoted(arg) + ": " + name +
                                       " takes no value, and every option needs a '-' of its own");
            }
        } else {
            // "-q500" takes the value from the same argument; "-q 500" takes the next one, and ++i
            // keeps the loop from reading 500 as an option. The next argument is taken even when
            // it starts with '-', so "-t -1" gives theta the value -1.
            if (arg[2] != '\0') {
                value = arg + 2;
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                return error_at(i, "option " + name + " needs a value: " + value_wanted(*option));
            }
            if (!value_admitted(*option, value))
                return error_at(
                    i, "option " + name + " needs " + value_wanted(*option) + ", not " + quoted(value));
        }
        option->apply(*settings, value);
    }
    // Checked after the loop, so the order in which the options were given does not matter.
    const std::string combination = option_combination_error(*settings);
    if (!combination.empty()) return {combination, runs_at};
    return {};
}

std::string option_combination_error(const RunSettings& s) {
    // A negative runs_last means that --runs was not given, and the conflicts below all involve
    // it.
    if (s.runs_last < 0) return "";
    if (!s.families_file.empty())
        return std::string(
                   "ERROR: --runs makes part of the neutrality test, and -f reads the families in the "
                   "whole run: give one of the two") +
               kSeeHelp;
    if (s.skip_all)
        return std::string(
                   "ERROR: --runs makes part of the neutrality test, which -a skips: give one of the two") +
               kSeeHelp;
    if (s.skip_neutrality_test)
        return std::string(
                   "ERROR: --runs makes part of the neutrality test, which -n skips: give one of the two") +
               kSeeHelp;
    return "";
}

std::string rng_seed_error(const char* seed) {
    // An unset variable is no error; one that is set but empty is, because digits then starts as
    // false.
    if (seed == nullptr) return "";
    const std::string text = seed;
    bool digits = !text.empty();
    for (char c : text) digits = digits && c >= '0' && c <= '9';
    errno = 0;
    // Called for its errno alone: 18446744073709551616 is all digits but one too large, and only
    // ERANGE tells.
    if (digits) (void)std::strtoull(text.c_str(), nullptr, 10);
    if (digits && errno != ERANGE) return "";
    return "ERROR: GSL_RNG_SEED must be a whole number from 0 to 18446744073709551615, not " + quoted(seed) +
           " - set it so (export GSL_RNG_SEED=1) or unset it for the default seed\n";
}

std::string replicate_memory_error(const RunSettings& s, long long physical_bytes) {
    // A size of zero or less means the machine's memory is not known, so no limit is applied.
    if (physical_bytes <= 0) return "";
    const struct {
        char letter;
        long long replicates;
    } options[] = {{'B', s.bootstrap_replicates}, {'G', s.given_tree_replicates}};
    // Each option is held against the whole memory by itself; the needs of -B and -G are not added
    // up.
    for (const auto& o : options) {
        if (o.replicates <= 0) continue;
        // The replicate count is a long long, so the product is not formed in int, where a large
        // count could overflow.
        const long long needed = o.replicates * kReplicateBytes;
        if (needed <= physical_bytes) continue;
        // Division rounds down, so the count suggested to the user does fit.
        const long long most = physical_bytes / kReplicateBytes;
        char line[320];
        std::snprintf(
            line, sizeof line,
            "ERROR: -%c %lld needs about %.1f GB of memory for its replicates, more than the %.1f GB "
            "of this machine: give at most -%c %lld%s",
            o.letter, o.replicates, static_cast<double>(needed) / 1e9,
            static_cast<double>(physical_bytes) / 1e9, o.letter, most, kSeeHelp);
        return line;
    }
    return "";
}

namespace {

// How many arguments from argv[i] on make one option: 1, or 2 with a value of its own; 0 when
// argv[i] is no option.
int option_width(int argc, char** argv, int i) {
    const char* arg = argv[i];
    // Never counts past the last argument, so the caller can copy this many pointers without
    // leaving argv.
    const int after = i + 1 < argc ? 2 : 1;
    if (std::strcmp(arg, "--runs") == 0) return after;
    if (arg[0] != '-' || arg[1] == '\0') return 0;
    const OptionSpec* option = find_option(arg[1]);
    if (!option) return 0;
    // "-q 500" is 2 wide, "-q500" and "-n" are 1.
    return option->value != OptionValue::kNone && arg[2] == '\0' ? after : 1;
}

}  // namespace

// Moves options given early behind the three positional arguments and keeps the order within each
// group: "-q 500 tree gfs 10 -n" becomes "tree gfs 10 -q 500 -n". Only pointers are moved; the
// strings stay those of argv.
std::vector<char*> arguments_in_order(int argc, char** argv) {
    std::vector<char*> as_given(argv, argv + argc);
    bool options_first = false;
    // Only the three places where positional arguments belong matter; with no option there, the
    // order is already right.
    for (int i = 1; i < argc && i < 4; ++i)
        if (option_width(argc, argv, i) > 0) options_first = true;
    if (!options_first) return as_given;
    std::vector<char*> positional{argv[0]};
    std::vector<char*> options;
    for (int i = 1; i < argc;) {
        // Size 4 is the program name and three arguments. From then on everything is passed on as
        // an option unexamined, so that parse_options can complain about stray ones.
        const int width = positional.size() < 4 ? option_width(argc, argv, i) : 0;
        if (width == 0) {
            (positional.size() < 4 ? positional : options).push_back(argv[i]);
            ++i;
            continue;
        }
        options.insert(options.end(), argv + i, argv + i + width);
        i += width;
    }
    // With too few positional arguments there is no sensible order, so the arguments go back as
    // typed.
    if (positional.size() < 4) return as_given;
    positional.insert(positional.end(), options.begin(), options.end());
    return positional;
}

int run_count(const RunSettings& settings) {
    // Zero stands for "not chosen", so an explicit -q 0 also gives the default.
    return settings.runs_option != 0 ? settings.runs_option : kDefaultRuns;
}

}  // namespace tavrigen

// tests/unit/driver_options_test.cpp -- the option scan: letters, glued and separate values, the
// checks of the values and the errors that end the scan.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"

using namespace tavrigen;

namespace {

// The error is kept beside the settings because a scan that fails still leaves the settings it had
// read, and one test checks those.
struct Scan {
    OptionError error;
    RunSettings settings;
};

// Runs parse_options on "tavrigen tree gfs 5" followed by the options.
Scan scan(const std::vector<std::string>& options) {
    std::vector<std::string> args = {"tavrigen", "tree.nwk", "gfs.txt", "5"};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // The pointers are taken only once args has its final size: a later insert could move the
    // strings and leave argv dangling. An element of args must stay alive for the whole
    // parse_options call, and &a[0] is valid for an empty string too, where it points at the
    // terminator.
    for (std::string& a : args) argv.push_back(&a[0]);
    Scan out;
    out.error = parse_options(static_cast<int>(argv.size()), argv.data(), &out.settings);
    return out;
}

}  // namespace

TEST(ParseOptions, NoOptionsKeepsEveryDefault) {
    Scan s = scan({});
    EXPECT_FALSE(s.error);
    EXPECT_EQ(s.settings.estimate, 1);
    EXPECT_EQ(s.settings.verbose, 1);
    EXPECT_EQ(s.settings.scale_tree, 1);
    EXPECT_FALSE(s.settings.include_core);
    EXPECT_EQ(run_count(s.settings), 10000);
}

TEST(ParseOptions, EveryLetterAndValuesGluedOrSeparate) {
    // "-c -1e1" takes "-1e1" as the value; a later -t wins over an earlier one.
    Scan s = scan({"-g2.5", "-c", "-1e1", "-q", "500", "-d", "-b", "-n", "-s", "-z", "-p", "-t", "1",
                   "-t7.25", "-r0x1p-2"});
    EXPECT_FALSE(s.error) << s.error.message;
    // Exact comparison works for these figures because 2.5, -10, 7.25 and 0.25 all have exact
    // float values.
    EXPECT_EQ(s.settings.generations, 2.5f);
    EXPECT_EQ(s.settings.generations_given, 1);
    EXPECT_EQ(s.settings.user_core, -10.0f);
    EXPECT_EQ(s.settings.user_theta, 7.25f);
    // The glued hexadecimal form is read as 1 times 2 to the power -2, so 0.25.
    EXPECT_EQ(s.settings.user_rho, 0.25f);
    // Estimation is on by default; it is off after this scan, which gives theta, rho and the core.
    EXPECT_EQ(s.settings.estimate, 0);
    EXPECT_EQ(run_count(s.settings), 500);
    EXPECT_EQ(s.settings.verbose, 0);
    EXPECT_EQ(s.settings.scale_tree, 0);
    EXPECT_EQ(s.settings.print_tree, 1);
    EXPECT_EQ(s.settings.skip_neutrality_test, 1);
    EXPECT_EQ(s.settings.samplingbias, 1);
    // No -a was among the words, so this flag keeps its default while those of -n and -s are set.
    EXPECT_EQ(s.settings.skip_all, 0);
    EXPECT_TRUE(s.settings.include_core);
    // -q 0 keeps the default, the limit itself is a count.
    EXPECT_EQ(run_count(scan({"-q", "0"}).settings), 10000);
    EXPECT_EQ(run_count(scan({"-q1000000000"}).settings), 1000000000);
    // -G unset is -1 (the -k 2 test then takes its default); -G 0 is given.
    EXPECT_EQ(scan({}).settings.given_tree_replicates, -1);
    EXPECT_EQ(scan({"-k", "1"}).settings.gene_classes, 1);
    const Scan tests = scan({"-G0", "-k", "2"});
    EXPECT_FALSE(tests.error) << tests.error.message;
    EXPECT_EQ(tests.settings.given_tree_replicates, 0);
    EXPECT_EQ(tests.settings.gene_classes, 2);
}

TEST(ParseOptions, MalformedArgumentsEndTheScanAtThemWithTheirMessage) {
    struct Case {
        std::vector<std::string> options;
        // A missing value or a bad glued one is reported at the option's own word, a bad separate
        // value at the word of the value: "-q1000000001" gives 4, "-q 1e3" gives 5.
        int index;  // in argv: the options start at 4
        std::string message;
    };
    // These prefixes stop just before the quoted text, so each case adds the rejected value
    // exactly as it was typed, spaces included.
    const std::string bad_count = "ERROR: option -q needs a whole number from 0 to 1000000000, not ";
    const std::string bad_number = "ERROR: option -t needs a finite number, not ";
    const std::string see_help = " (tavrigen --help lists the options)\n";
    // An option that needs a value takes the next word even when it looks like an option, so "-q
    // -n" complains about "-n" as a count. For -t, 1e39 is refused because it lies beyond the
    // largest float, about 3.4e38, and "-t=" has "=" as its value.
    const Case cases[] = {
        {{"-a", "3"},
         5,
         "ERROR: stray argument \"3\": options start with '-', and a value follows its option"},
        {{"-x"}, 4, "ERROR: unknown option \"-x\""},
        {{"-T", "5"}, 4, "ERROR: unknown option \"-T\""},
        {{"-"}, 4, "ERROR: unknown option \"-\""},
        {{"--help2"}, 4, "ERROR: unknown option \"--help2\""},
        {{"-bp"},
         4,
         "ERROR: unknown option \"-bp\": -b takes no value, and every option needs a '-' of its own"},
        {{"-a", "-q"}, 5, "ERROR: option -q needs a value: a whole number from 0 to 1000000000"},
        {{"-t"}, 4, "ERROR: option -t needs a value: a finite number"},
        {{"-q", "-n"}, 5, bad_count + "\"-n\""},
        {{"-q", "-1"}, 5, bad_count + "\"-1\""},
        {{"-q1000000001"}, 4, bad_count + "\"1000000001\""},
        {{"-q", "1e3"}, 5, bad_count + "\"1e3\""},
        {{"-q", " 5"}, 5, bad_count + "\" 5\""},
        {{"-q", ""}, 5, bad_count + "\"\""},
        {{"-t", "abc"}, 5, bad_number + "\"abc\""},
        {{"-t", "2,5"}, 5, bad_number + "\"2,5\""},
        {{"-t", "nan"}, 5, bad_number + "\"nan\""},
        {{"-t", "-inf"}, 5, bad_number + "\"-inf\""},
        {{"-t", "1e39"}, 5, bad_number + "\"1e39\""},
        {{"-t="}, 4, bad_number + "\"=\""},
        {{"-k", "3"}, 5, "ERROR: option -k needs 1 or 2, not \"3\""},
        {{"-k0"}, 4, "ERROR: option -k needs 1 or 2, not \"0\""},
        {{"-k", "2.0"}, 5, "ERROR: option -k needs 1 or 2, not \"2.0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : ""));
        const Scan s = scan(c.options);
        // The whole message is compared, not a part of it, so any change of wording in the scan
        // has to be made here as well.
        EXPECT_EQ(s.error.message, c.message + see_help);
        EXPECT_EQ(s.error.index, c.index);
    }
    // What came before the error stays set; nothing after it is read.
    const Scan s = scan({"-a", "-p", "-x", "-n"});
    // The scan stops at -x, the third option: -a and -p have taken effect, and -n behind it leaves
    // its flag at 0.
    EXPECT_EQ(s.settings.skip_all, 1);
    EXPECT_EQ(s.settings.print_tree, 1);
    EXPECT_EQ(s.settings.skip_neutrality_test, 0);
}

// The loop runs over kOptionTable itself, so an option added to the table is checked here without
// a new case.
TEST(ParseOptions, HelpListsEveryOptionOfTheTableWithItsDefault) {
    const std::string help = option_help_text();
    for (int k = 0; k < kOptionCount; ++k) {
        const OptionSpec& o = kOptionTable[k];
        const std::string head = std::string("  -") + o.letter;
        // The first match of two spaces, a dash and the letter is taken as the option's line, so
        // the help text must not contain that sequence earlier.
        const size_t at = help.find(head);
        ASSERT_NE(at, std::string::npos) << o.letter;
        // Without a newline after the match the length becomes huge and substr cuts it at the end
        // of the text, so a last line without one still works.
        const std::string line = help.substr(at, help.find('\n', at) - at);
        EXPECT_NE(line.find(o.help), std::string::npos) << line;
        // An empty default_text means that the option has no default to show, and nothing is asked
        // of the line.
        if (o.default_text[0] != '\0') {
            EXPECT_NE(line.find(std::string("(default ") + o.default_text + ")"), std::string::npos) << line;
        }
    }
    // The loop looks for pieces only; this one line is compared whole, which also fixes the
    // padding between the columns.
    EXPECT_NE(help.find("  -q COUNT    number of simulation runs of the tests (default 10000)\n"),
              std::string::npos);
}

TEST(OptionValues, RunsWithoutTheTestSeedsAndReplicatesBeyondMemory) {
    // --runs with -n or -a ends the scan at --runs, whatever the order.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--runs", "0:5", "-n"}, {"-a", "--runs", "0:5"}}) {
        const Scan s = scan(options);
        ASSERT_TRUE(s.error);
        EXPECT_NE(s.error.message.find("--runs makes part of the neutrality test"), std::string::npos);
        // The index is that of --runs in both orders: 4 when it comes first, with the conflicting
        // -n read only later, and 5 when -a stands before it.
        EXPECT_EQ(s.error.index, options[0] == "--runs" ? 4 : 5);
    }
    EXPECT_FALSE(scan({"--runs", "0:5", "-B", "3"}).error);

    struct Seed {
        const char* text;
        bool ok;
    };
    // A null pointer stands for an unset variable and is accepted, while a variable set to an
    // empty text is refused. 18446744073709551615 is 2^64 - 1, the largest 64-bit unsigned value,
    // and one more is refused rather than wrapped round to 0. Only digits pass, leading zeros
    // included.
    for (const Seed& c :
         {Seed{nullptr, true}, Seed{"0", true}, Seed{"18446744073709551615", true}, Seed{"007", true},
          Seed{"18446744073709551616", false}, Seed{"-5", false}, Seed{"abc", false}, Seed{"", false},
          Seed{" 1", false}, Seed{"1e3", false}, Seed{"+1", false}, Seed{"0x10", false}}) {
        const std::string error = rng_seed_error(c.text);
        EXPECT_EQ(error.empty(), c.ok) << (c.text ? c.text : "(unset)");
        if (!c.ok) {
            // rfind with position 0 can match only at the start, so this checks the beginning of
            // the message.
            EXPECT_EQ(error.rfind("ERROR: GSL_RNG_SEED must be a whole number", 0), 0u) << error;
        }
    }

    // 1 GB holds 7812500 replicates of 128 bytes.
    struct Memory {
        int bootstrap;
        int given_tree;
        const char* message;  // "" when admitted
    };
    // The limit itself is admitted: 7812500 * 128 is exactly 1000000000 bytes, and one replicate
    // more makes 1000000128. The last case needs 128000000000 bytes, more than a 32-bit int holds,
    // so the product has to be formed in a wider type.
    for (const Memory& c :
         {Memory{7812500, -1, ""}, Memory{7812501, -1, "-B 7812501 needs about 1.0 GB"},
          Memory{0, 7812501, "give at most -G 7812500"}, Memory{1000000000, -1, "-B 1000000000"}}) {
        RunSettings settings;
        settings.bootstrap_replicates = c.bootstrap;
        settings.given_tree_replicates = c.given_tree;
        const std::string error = replicate_memory_error(settings, 1000000000LL);
        if (c.message[0] == '\0') {
            EXPECT_EQ(error, "");
        } else {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
        // Unknown memory checks nothing.
        EXPECT_EQ(replicate_memory_error(settings, 0), "");
    }
}

// Options before the three arguments are moved after them, in their order; argv as it is when
// the arguments come first or when three of them cannot be found.
TEST(ArgumentsInOrder, OptionsBeforeTheArgumentsMoveBehindThem) {
    struct Case {
        std::string given, ordered;
    };
    // Moving an option means moving its value with it: in "-q 20 t.nwk g.txt 5" the 20 must not
    // count as one of the three arguments, whereas the word after -n must, since -n takes no
    // value.
    const Case cases[] = {
        {"t.nwk g.txt 5 -q 20 -n", "t.nwk g.txt 5 -q 20 -n"},
        {"-q 20 t.nwk g.txt 5", "t.nwk g.txt 5 -q 20"},
        {"-q20 -n t.nwk g.txt 5 -d", "t.nwk g.txt 5 -q20 -n -d"},
        {"-t 5 -r -1 t.nwk g.txt 5", "t.nwk g.txt 5 -t 5 -r -1"},
        {"t.nwk -b g.txt 5 -p", "t.nwk g.txt 5 -b -p"},
        {"--runs 0:10 t.nwk g.txt 5", "t.nwk g.txt 5 --runs 0:10"},
        // What follows the three arguments stays as given, a stray word included.
        {"-n t.nwk g.txt 5 9", "t.nwk g.txt 5 -n 9"},
        // Fewer than three arguments, an unknown letter taken as an argument: left as given.
        {"-q 20 t.nwk g.txt", "-q 20 t.nwk g.txt"},
        {"-x t.nwk g.txt 5", "-x t.nwk g.txt 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        std::vector<std::string> words = {"tavrigen"};
        // Splits at single spaces. After the last word start is set to the size of the text, which
        // ends the loop.
        for (size_t start = 0; start < c.given.size();) {
            const size_t end = c.given.find(' ', start);
            words.push_back(
                c.given.substr(start, end == std::string::npos ? std::string::npos : end - start));
            start = end == std::string::npos ? c.given.size() : end + 1;
        }
        std::vector<char*> argv;
        // words is complete by now, so the pointers into its strings stay valid while the ordered
        // list is used.
        for (std::string& w : words) argv.push_back(&w[0]);
        const std::vector<char*> ordered = arguments_in_order(static_cast<int>(argv.size()), argv.data());
        std::string joined;
        for (size_t i = 1; i < ordered.size(); ++i) joined += (i > 1 ? " " : "") + std::string(ordered[i]);
        EXPECT_EQ(joined, c.ordered);
        // Both sides are char pointers, so this compares addresses: the program name must be the
        // same pointer in front, not a copy of its text.
        EXPECT_EQ(ordered[0], argv[0]);
    }
}

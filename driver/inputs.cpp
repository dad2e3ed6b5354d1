// driver/inputs.cpp -- the positional arguments, the two input files, the options and the input
// summary.
#include "driver/inputs.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "driver/print_spectrum.h"
#include "io/input_files.h"
#include "tavrigen/version.h"

namespace tavrigen {

namespace {

// Turns the command line and the two input files into a RunInputs, and holds the fixed text of the
// help. Control passes first through print_help_or_version, which can end the run, and then
// through read_inputs, which checks the argument count, the options and the files in that order.
// The summary comes last because it shows the settings, the spectrum and the tree text together.
const char kUsageLines[] =
    "usage: tavrigen TREEFILE GFSFILE N [OPTIONS]\n"
    "       tavrigen -h | --help | --version\n";

// Shown when fewer than three arguments follow the program name.
const char kMissingArguments[] =
    "missing parameters, expected input is:\n"
    "tavrigen TREEFILE GFSFILE N [OPTIONS]\n"
    "tavrigen --help lists the options; man tavrigen describes the inputs and the results\n";

// Ends with the heading of the option list, so the text of option_help_text must follow it
// directly.
const char kHelpIntroduction[] =
    "\n"
    "Fits the gene gain rate theta and the per-gene loss rate rho of the infinitely many genes\n"
    "model to the gene frequency spectrum of n genomes, conditional on their tree, and tests\n"
    "neutral evolution by coalescent simulation.\n"
    "\n"
    "  TREEFILE    the rooted binary tree of the n genomes in Newick notation, leaves labelled\n"
    "              with integers, best one built from a core-genome alignment\n"
    "  GFSFILE     the gene frequency spectrum: n numbers, the number of gene families in\n"
    "              exactly 1, 2, ..., n genomes\n"
    "  N           the number of genomes, from 2 to 100000\n"
    "  tavrigen-prep makes TREEFILE and GFSFILE from a presence/absence table and a named tree.\n"
    "\n"
    "Options (a value follows its letter: -q 500 or -q500; options may also come first):\n";

// Continues the option list in the same column layout before it turns to the results, so it has to
// come right after the table's own lines.
const char kHelpClosing[] =
    "  -h, --help  print this help\n"
    "  --version   print the version\n"
    "\n"
    "Results, in the working directory: tavrigen_estimatedparameters.txt (theta, rho and core)\n"
    "and tavrigen_pvalue.txt (the p-value of the neutrality test); the simulated data sets of the\n"
    "tests go to sims/, made when missing.\n"
    "  theta  gene families gained per 2Ne generations (Ne the effective population size)\n"
    "  rho    rate at which each gene is lost, per 2Ne generations\n"
    "  core   gene families in every genome beyond what the model without a core puts there\n"
    "See man tavrigen.\n";

// Expects in.tree_text, in.n, in.gfs and in.settings to be filled already.
void print_summary(int argc, const RunInputs& in) {
    const RunSettings& s = in.settings;
    // Four means the program name and the three positional arguments, so nothing is left that
    // could be an option.
    if (argc == 4) {
        std::printf("no options specified.\n");
    } else {
        std::printf("options set:\n");
        if (s.skip_all) {
            std::printf("skipping all tests and estimations\n");
        } else {
            std::printf(s.skip_neutrality_test ? "Neutrality test will be skipped\n"
                                               : "Neutrality test will be done\n");
            if (s.samplingbias) std::printf("Test for sampling bias will be done\n");
        }
        // One of -t, -r and -c is enough to turn the fit off, so all three values are shown,
        // including those left at their defaults.
        if (!s.estimate) {
            std::printf(
                "Parameters are not estimated. User sets parameters to:\n theta: %f\t rho: %f\t core: %f \n",
                static_cast<double>(s.user_theta), static_cast<double>(s.user_rho),
                static_cast<double>(s.user_core));
        }
        if (s.generations_given) {
            std::printf(
                "The size of the pangenome will be computed\nUser sets Number of generations up to the MRCA "
                "to %f "
                "million generations.\nEffective population size will be estimated\n",
                static_cast<double>(s.generations));
        }
    }
    std::printf("\nNumber of leaves is %d\n", in.n);
    std::printf("\nGene frequency spectrum is given by:\n");
    print_spectrum(in.gfs.data(), in.n, 1.0f, 1.0f);
    std::printf("\nTree is:\n");
    std::printf("%s\n", in.tree_text.c_str());
}

}  // namespace

bool print_help_or_version(int argc, char** argv) {
    // Looks at every argument, wherever it stands, so help works without the three positional
    // arguments.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::printf("%s%s%s%s", kUsageLines, kHelpIntroduction, option_help_text().c_str(), kHelpClosing);
            return true;
        }
        if (arg == "--version" || arg == "-V") {
            std::printf("tavrigen %s\n%s", kVersion, kLicenseNotice);
            return true;
        }
    }
    return false;
}

int read_inputs(int argc, char** argv, RunInputs* in) {
    if (argc < 4) {
        std::printf("%s", kMissingArguments);
        return -1;
    }
    // The error object is itself the condition: it counts as true when parsing failed. Options
    // ahead of the bad one have already been applied to the settings by then.
    if (const OptionError error = parse_options(argc, argv, &in->settings)) {
        std::printf("%s", error.message.c_str());
        return -1;
    }
    in->tree_path = argv[1];
    in->gfs_path = argv[2];
    std::printf("Filename Newick-Tree:\t\t %s\n", argv[1]);
    std::printf("Filename Gene Frequency Data:\t %s\n", argv[2]);

    InputFiles files = read_input_files(argv[1], argv[2], argv[3]);
    // Comes before the check of files.ok, so the warning is shown even when reading fails and may
    // help to explain the failure.
    if (files.beyond_n > 0) std::printf("%s", beyond_n_warning(files.beyond_n).c_str());
    if (!files.ok) {
        std::printf("%s", files.error.c_str());
        return -1;
    }
    if (files.short_of_n) std::printf("%s", kShortOfNWarning);
    // The text and the spectrum are moved rather than copied; files must not be used for them
    // afterwards.
    in->tree_text = std::move(files.tree_text);
    in->n = files.n;
    in->gfs = std::move(files.gfs);
    // Needs the parsed settings: -q 0 gives the default number of runs, not none.
    in->runs = run_count(in->settings);
    if (in->settings.verbose) print_summary(argc, *in);
    return 0;
}

}  // namespace tavrigen

// plot/plot_main.cpp -- tavrigen-plot: draws the fit, the neutrality test and
// the sampling-bias test of a finished tavrigen run from its working directory, and the gene
// families' gains on the tree after a run with -f.
// It reads what the run left (read_run), computes the curves the results file lacks
// (compute_curves), then draws and summarises (figure_of, print_summary).
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/directory_lock.h"
#include "io/run_record.h"
#include "plot/family_figure.h"
#include "plot/family_results.h"
#include "plot/figure.h"
#include "plot/fit_curves.h"
#include "plot/given_tree_results.h"
#include "plot/run_json.h"
#include "plot/run_results.h"
#include "plot/run_ties.h"
#include "tavrigen/gsl_errors.h"
#include "tavrigen/version.h"

namespace {

// Printed before kHelp when help is asked for and before kUsageRest when the arguments cannot be
// parsed, so both ways show the same synopsis. An option added to parse_plot_args has to be added
// here and in kHelp as well.
const char kUsageLine[] =
    "usage: tavrigen-plot TREEFILE GFSFILE N [-b] [--out FILE] [--title NAME] [--unverified]\n";

const char kUsageRest[] =
    "run it in the working directory of a finished tavrigen run, with the run's TREEFILE, GFSFILE and N\n"
    "(and -b when the run had it); writes tavrigen_plot.svg, or FILE (PDF, SVG or PNG by its suffix)\n"
    "tavrigen-plot --help lists the options; man tavrigen-plot tells more\n";

// Follows kUsageLine directly: the seven leading spaces are as wide as "usage: ", which puts the
// second form of the command under the first.
const char kHelp[] =
    "       tavrigen-plot -h | --help | --version\n"
    "\n"
    "Draws the fit and the neutrality test of a finished tavrigen run: the observed spectrum, the\n"
    "coalescent expectation and the expectation given the tree, and the histogram of the simulated\n"
    "chi-square values with the observed one and the p-value. After a run with -s it adds the\n"
    "expectation under sampling bias and a panel with the sampling-bias test; after -k 2\n"
    "the two-class expectation given the tree, and after -G and -k 2 a panel for each bootstrap\n"
    "test given the tree. After a run with -f it draws a second figure beside FILE, its name\n"
    "ending _families (tavrigen_plot_families.svg): the tree with the expected gains of the gene\n"
    "families on each branch, and after -f and -k 2 a histogram of the families' class 1\n"
    "probabilities. Run it in the working directory of the run (it reads\n"
    "tavrigen_results.json, sims/chis.sim and sims/chis_samplingbias.sim, and the run's record\n"
    "tavrigen_inputs.txt), with the run's inputs.\n"
    "\n"
    "  TREEFILE GFSFILE N  the tree file, the spectrum file and the number of genomes of the run\n"
    "  -b                  the run had -b (the tree was not scaled)\n"
    "  --out FILE          where to write (default tavrigen_plot.svg): PDF, SVG or PNG as FILE ends\n"
    "                      in .pdf, .svg or .png\n"
    "  --title NAME        the data set's name in the title (default: the directory tavrigen-prep\n"
    "                      wrote the inputs to)\n"
    "  --unverified        draw results that cannot be tied to the inputs (no tavrigen_inputs.txt\n"
    "                      and no tavrigen_results.json of these inputs)\n"
    "  -h, --help          print this help\n"
    "  --version           print the version\n"
    "\n"
    "See man tavrigen-plot.\n";

// With -h or --help among the arguments prints the help, with --version (or -V) the version,
// whichever comes first, and returns true.
bool print_help_or_version(int argc, char** argv) {
    // Looks through the whole command line before parse_plot_args runs, so a lone --help works
    // although a plot needs three arguments.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsageLine, stdout);
            std::fputs(kHelp, stdout);
            return true;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-V") == 0) {
            std::printf("tavrigen-plot (tavrigen) %s\n%s", tavrigen::kVersion, tavrigen::kLicenseNotice);
            return true;
        }
    }
    return false;
}

// title_given is kept apart from title because an empty name is a valid choice: --title "" gives a
// figure without a data set name, while leaving the option out takes the name from
// prep_directory_name.
struct PlotArgs {
    GivenInputs given;
    std::string out = "tavrigen_plot.svg";
    std::string title;
    bool title_given = false;
    bool unverified = false;
};

// Takes the three inputs by position and the options after them in any order; an option given
// twice keeps its last value. On false it has printed the reason, and run adds the usage text.
bool parse_plot_args(int argc, char** argv, PlotArgs* args) {
    if (argc < 4) {
        std::printf("ERROR: missing arguments\n");
        return false;
    }
    args->given.tree_file = argv[1];
    args->given.gfs_file = argv[2];
    args->given.n_text = argv[3];
    for (int i = 4; i < argc; ++i) {
        // Worked out once per argument, before i moves on to the value, so the shared branch for
        // --out and --title still knows below which of the two it is handling.
        const bool out = std::strcmp(argv[i], "--out") == 0;
        if (std::strcmp(argv[i], "-b") == 0) {
            args->given.no_scale = true;
        } else if (std::strcmp(argv[i], "--unverified") == 0) {
            args->unverified = true;
        } else if (out || std::strcmp(argv[i], "--title") == 0) {
            // The bound is tested first, so argv[i + 1] is looked at only when it exists: with
            // --out as the last of 5 entries, i is 4 and 4 + 1 >= 5 reports the missing value. An
            // empty value is refused for --out only, since --title accepts one.
            if (i + 1 >= argc || (out && argv[i + 1][0] == '\0')) {
                std::printf("ERROR: %s needs %s\n", argv[i], out ? "a file name" : "a name");
                return false;
            }
            (out ? args->out : args->title) = argv[++i];
            if (!out) args->title_given = true;
        } else {
            std::printf("ERROR: unknown argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

// Opens the file for reading and closes it again; nothing is read, so the answer holds only for
// the moment of the call.
bool readable(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// Everything the run left that the figure shows.
struct RunData {
    // Its n and gfs serve every later step: n checks the results file, gives the index of class n
    // and goes to the readers of the tests and the families.
    tavrigen::PlotInputs inputs;
    std::string transcript;               // tavrigen's own lines on reading the inputs
    RunParameters params;                 // the report's theta, rho and core
    // read_run clears json.read when the file turns out to belong to other inputs or options.
    // Later steps take values from json only after testing that flag.
    RunJson json;                         // the results file, when it is of these inputs (json.read)
    TestResults test;                     // the neutrality test
    BiasTestResults bias;                 // the sampling-bias test
    GivenTreeResults given;               // the tests given the tree
    FamilyResults families;               // the gene families' gains (-f)
    // Stays empty unless families.drawn is set, as read_families returns before reading the names
    // otherwise.
    std::vector<std::string> leaf_names;  // names.tsv beside the tree file, by label
    std::vector<std::string> notes;       // the reader's own notes, before those of the tests
    GivenInputs given_inputs;
    // Means something only when recorded is true; the readers that take a pointer to it get null
    // otherwise.
    tavrigen::RunRecord record;
    bool recorded = false;  // the run left its record
};

// Reads the run in the working directory. Returns 0, or -1 after printing the error.
int read_run(const PlotArgs& args, RunData* run) {
    const GivenInputs& given = args.given;
    // Tested ahead of load_run_inputs so that the message can say which of the two files is at
    // fault and what it should be.
    for (const std::string& file : {given.tree_file, given.gfs_file}) {
        if (!readable(file)) {
            std::printf("ERROR: cannot read %s - give the %s file of the tavrigen run\n", file.c_str(),
                        file == given.tree_file ? "tree" : "gene frequency");
            return -1;
        }
    }
    // On failure the whole transcript is printed, which shows the user what tavrigen itself would
    // have said. On success it is kept, and run prints just its warning lines.
    if (tavrigen::load_run_inputs(given.tree_file.c_str(), given.gfs_file.c_str(), given.n_text.c_str(),
                                  given.no_scale, &run->inputs, &run->transcript) != 0) {
        std::fputs(run->transcript.c_str(), stdout);
        return -1;
    }
    // The run's record says which inputs its results belong to and what each file held.
    tavrigen::RunRecord record;
    // The status splits three ways: a damaged record ends the plot, kOk makes the record the
    // authority for the checks below, and any other status counts as a directory without a record.
    const tavrigen::RecordStatus rstatus = tavrigen::read_record_file(tavrigen::kInputsFile, &record);
    if (rstatus == tavrigen::RecordStatus::kBad) {
        std::printf("ERROR: %s is damaged - run tavrigen again in this directory\n", tavrigen::kInputsFile);
        return -1;
    }
    const bool recorded = rstatus == tavrigen::RecordStatus::kOk;
    run->given_inputs = given;
    run->record = record;
    run->recorded = recorded;
    // Asked before the results are read and long before anything is written. An empty string means
    // that the path may be used; otherwise the text is the reason to print.
    const std::string refusal = out_refusal(args.out, given, recorded ? &record : nullptr);
    if (!refusal.empty()) {
        std::printf("ERROR: %s\n", refusal.c_str());
        return -1;
    }
    // draw_figure would write SVG for a suffix it does not know, so without this test --out
    // fig.jpg would give an SVG file under a .jpg name.
    if (figure_format(args.out) == FigureFormat::kUnknown) {
        std::printf(
            "ERROR: --out %s: the figure's format comes from the suffix - end FILE in .pdf, .svg or .png\n",
            args.out.c_str());
        return -1;
    }

    std::string why;
    // A results file that cannot be read does not end the plot: the reason becomes a note, and the
    // parameter file and the computed spectra take its place.
    read_run_json(tavrigen::kResultsFile, &run->json, &why);
    if (!why.empty())
        run->notes.push_back(std::string("NOTE: ") + tavrigen::kResultsFile + " cannot be read (" + why +
                             "); the estimates come from " + kParameterFileName +
                             " and the spectra from the inputs");
    RunParameters from_file;
    std::string bad;
    // The status is kept and judged in two steps. A missing file matters at once if there is no
    // results file either; a file with bad content matters only once it is known that the results
    // file will not supply the parameters.
    const ReadStatus pstatus = read_parameter_file(kParameterFileName, &from_file, &bad);
    // Comes before the mismatch test, so a directory where nothing was run is told to run tavrigen
    // first and not that its inputs differ.
    if (!run->json.read && pstatus == ReadStatus::kMissing) {
        std::printf("ERROR: cannot read %s - run tavrigen first in this directory\n", kParameterFileName);
        return -1;
    }
    // A record decides whenever there is one, even with --unverified. Without a record,
    // --unverified skips the test, and otherwise the results file has to show that it belongs to
    // these inputs.
    const std::string mismatch = recorded          ? record_mismatch(record, given)
                                 : args.unverified ? std::string()
                                                   : json_mismatch(run->json, given, run->inputs.n);
    if (!mismatch.empty()) {
        std::printf("ERROR: %s\n", mismatch.c_str());
        return -1;
    }
    // The results file is not in the record: it is the run's when its inputs and options are.
    std::string json_options;
    // Puts a space before each option to match the form cut from the record below: options -s and
    // -f give " -s -f". No options give an empty string.
    for (const std::string& o : run->json.options) json_options += " " + o;
    // Drops the first word of the recorded options and keeps the rest with its leading space, so
    // "x -s -f" becomes " -s -f". With no space in the text the cut starts at its end and gives an
    // empty string, which equals json_options of a run without options.
    const std::string record_options = record.options.substr(
        record.options.find(' ') == std::string::npos ? record.options.size() : record.options.find(' '));
    // Both digests and n must agree, and with a record the options too, in the same order.
    // Clearing json.read is all it takes to set the file aside: the parameters, curves, bias
    // values and families that follow all go by that flag.
    if (!json_of_inputs(run->json, tavrigen::input_digest(given.tree_file),
                        tavrigen::input_digest(given.gfs_file), run->inputs.n) ||
        (recorded && json_options != record_options))
        run->json.read = false;

    if (run->json.read) {
        run->params = {run->json.theta, run->json.rho, run->json.core};
    } else if (pstatus != ReadStatus::kOk) {
        // The file can still be missing here, when a results file was read above but then set
        // aside. The first format uses only the file name; printf ignores the extra argument, so
        // one call serves both messages.
        std::printf(
            pstatus == ReadStatus::kMissing
                ? "ERROR: cannot read %s - run tavrigen first in this directory\n"
                : "ERROR: %s does not hold theta, rho and core (%s) - run tavrigen again in this directory\n",
            kParameterFileName, bad.c_str());
        return -1;
    } else {
        run->params = from_file;
    }
    // Applies also when the parameters came from the results file: with a record, a parameter file
    // that does not match it stops the plot whichever source was used.
    if (recorded && !tavrigen::matches_record(record, kParameterFileName, "")) {
        std::printf(
            "ERROR: %s is not the one the last run wrote (%s) - run tavrigen again in this directory\n",
            kParameterFileName, tavrigen::kInputsFile);
        return -1;
    }
    return 0;
}

// The curves of the figure: the spectra the results file holds, the core added to class n as
// the observed class n holds it; the run's own code where the file lacks them (no file, or -a
// for the chi-square) and for the sampling-bias expectation, which the file does not hold.
struct Curves {
    tavrigen::FitCurves fit;
    // Filled by comp_bias_curve only when the sampling-bias test is drawn; until then it has no
    // entries and a chi of 0.
    tavrigen::BiasCurve bias;
};

// Computes everything first and then replaces what the results file holds. The diagnostics
// therefore always come from the computation, and its chi remains for a file without one. Needs
// read_run to have settled params and json.read.
void compute_fit_curves(const RunData* run, Curves* curves) {
    tavrigen::comp_fit_curves(run->inputs, run->params, &curves->fit);
    const RunJson& json = run->json;
    if (json.read) {
        // Class k stands at index k-1, so class n is the last entry: index 9 for n = 10. The two
        // additions below rely on the file's spectra reaching that class.
        const size_t last = static_cast<size_t>(run->inputs.n - 1);
        curves->fit.observed = json.observed;
        curves->fit.coalescent = json.coalescent;
        curves->fit.tree = json.given_tree;
        curves->fit.coalescent[last] += json.core;
        curves->fit.tree[last] += json.core;
        // A chi-square that is not finite marks one the file lacks, and the computed value then
        // stays.
        if (std::isfinite(json.chi_square)) curves->fit.chi = json.chi_square;
    }
}

// Reads the tests the run made: their simulated values from sims/ (the results file does not
// hold them), the p-value computed against chi, the observed chi-square. Returns 0, or -1 after
// printing the error.
int read_tests(RunData* run, float chi) {
    std::string why;
    // sims/ holds what the results file does not: the simulated values of the tests.
    const ReadStatus tstatus = run->recorded
                                   ? collect_recorded_test_results("", run->record, chi, &run->test, &why)
                                   : collect_test_results("", chi, &run->test, &why);
    // Only a damaged list ends the plot. With any other status it goes on, and has_test and
    // no_test_reason tell the figure and the summary what to show.
    if (tstatus == ReadStatus::kBad) {
        std::printf(
            "ERROR: %s is not a list of chi-square values (%s) - run tavrigen again in this directory\n",
            kChisFileName, why.c_str());
        return -1;
    }
    collect_samplingbias_results("", run->recorded ? &run->record : nullptr, &run->bias);
    // The results file's values replace those the reader collected. This has to happen before run
    // calls comp_bias_curve, which computes the curve from these parameters.
    if (run->bias.drawn && run->json.read && run->json.bias_ran) {
        run->bias.params.theta = run->json.theta_b;
        run->bias.params.rho = run->json.rho_b;
        run->bias.params.core = run->json.core_b;
        run->bias.params.chi = run->json.chi_b;
        // NaN stands for a test that did not run to its end; print_summary then writes "none"
        // instead of a number.
        run->bias.params.pvalue = run->json.bias_test_ran ? run->json.pvalue_b : std::nanf("");
        run->bias.params.runs = run->json.runs_b;
    }
    // Opens the results file a second time and does its own check against the digests and n, so it
    // does not depend on json.read.
    read_given_tree_results(tavrigen::kResultsFile, tavrigen::input_digest(run->given_inputs.tree_file),
                            tavrigen::input_digest(run->given_inputs.gfs_file), run->inputs.n, &run->given);
    // Has to wait until the other tests are read, because it depends on whether at least one of
    // their panels will be drawn.
    if (run->bias.drawn || run->given.goodness.drawn || run->given.class_test.drawn)
        retell_notes_beside_bias_test(&run->test);
    return 0;
}

// Reads the gene families' results of a run with -f and the genomes' names for their figure,
// and checks that --out leaves room for that figure. Returns 0, or -1 after printing the error.
int read_families(const PlotArgs& args, RunData* run) {
    std::string error;
    // Takes json.read as read_run left it, so a results file set aside there is not used for the
    // families either.
    if (!collect_family_results(run->json.read, run->recorded ? &run->record : nullptr, run->inputs.n,
                                run->inputs.gfs, &run->families, &error)) {
        std::printf("ERROR: %s\n", error.c_str());
        return -1;
    }
    if (!run->families.drawn) return 0;
    // The second figure's path is derived from --out, tavrigen_plot.svg giving
    // tavrigen_plot_families.svg, and needs the same test. Doing it here, before any drawing,
    // means that a refusal leaves neither figure written.
    const std::string refusal =
        out_refusal(family_figure_path(args.out), args.given, run->recorded ? &run->record : nullptr);
    if (!refusal.empty()) {
        std::printf("ERROR: %s (the families' figure goes beside --out)\n", refusal.c_str());
        return -1;
    }
    std::string note;
    // A problem with the names costs only a note, which is printed with the families' other notes;
    // the figure is still drawn.
    run->leaf_names = read_genome_names(names_file_beside(args.given.tree_file), run->inputs.n, &note);
    if (!note.empty()) run->families.notes.push_back(note);
    return 0;
}

// The figure of what was read and computed.
FigureData figure_of(const PlotArgs& args, const RunData& run, const Curves& curves) {
    FigureData fig;
    // An empty name leaves the data set out of the title. The families' figure picks its name by
    // the same rule in run.
    fig.name = args.title_given ? args.title : prep_directory_name(args.given.gfs_file);
    fig.n = run.inputs.n;
    fig.theta = run.params.theta;
    fig.rho = run.params.rho;
    fig.core = run.params.core;
    fig.observed = curves.fit.observed;
    fig.coalescent = curves.fit.coalescent;
    fig.tree = curves.fit.tree;
    fig.chi_obs = curves.fit.chi;
    fig.has_test = run.test.has_test;
    fig.no_test_reason = run.test.no_test_reason;
    fig.chis = run.test.chis.values;
    fig.pvalue = run.test.pvalue;
    fig.pvalue_decimals = run.test.pvalue_decimals;
    const BiasTestResults& bias = run.bias;
    // Without a drawn test the bias members keep their defaults, and has_bias false tells the
    // drawing to leave out the series and the panel.
    if (bias.drawn) {
        fig.has_bias = true;
        fig.theta_b = bias.params.theta;
        fig.rho_b = bias.params.rho;
        fig.core_b = bias.params.core;
        fig.biased = curves.bias.expected;
        // The value computed together with the curve, not params.chi, so the figure and the
        // summary show the same number.
        fig.bias_chi_obs = curves.bias.chi;
        fig.bias_chis = bias.chis.values;
        fig.bias_pvalue = bias.params.pvalue;
        fig.bias_runs = bias.params.runs;
    }
    const GivenTreeResults& given = run.given;
    if (given.has_two_classes) {
        fig.has_two_classes = true;
        fig.two_classes = given.two_classes;
    }
    if (given.goodness.drawn) {
        fig.has_goodness = true;
        // The figure works in float, so the test's double values are narrowed here; print_summary
        // prints the doubles themselves.
        fig.deviance = static_cast<float>(given.goodness.observed);
        fig.deviances = given.goodness.values;
        fig.goodness_pvalue = static_cast<float>(given.goodness.pvalue);
    }
    if (given.class_test.drawn) {
        fig.has_class_test = true;
        fig.ratio = static_cast<float>(given.class_test.observed);
        fig.ratios = given.class_test.values;
        fig.class_test_pvalue = static_cast<float>(given.class_test.pvalue);
    }
    return fig;
}

void print_summary(const std::string& out, const RunData& run, const Curves& curves) {
    std::printf("tavrigen-plot: wrote %s\n", out.c_str());
    std::printf("chi-square: %.2f\n", static_cast<double>(curves.fit.chi));
    const TestResults& test = run.test;
    if (test.has_test) {
        // Two decimals mean that the p-value comes only from the p-value file, where a 0 may be a
        // rounded small value. Passing 0 runs then keeps pvalue_text from claiming a bound: a
        // p-value of 0 over 1000 values prints as "below 1/1000" with three decimals, but as
        // "0.00" with two.
        std::printf("p-value: %s (%zu runs)\n",
                    pvalue_text(test.pvalue, test.pvalue_decimals,
                                test.pvalue_decimals == 2 ? 0 : static_cast<int>(test.chis.values.size()))
                        .c_str(),
                    test.chis.values.size());
    } else {
        std::printf("p-value: none (no neutrality test in this run)\n");
    }
    const BiasTestResults& bias = run.bias;
    if (bias.drawn) {
        std::printf("sampling-bias chi-square: %.2f\n", static_cast<double>(curves.bias.chi));
        // The p-value is NaN for an unfinished test, so it is tested before pvalue_text formats it
        // with five decimals. The chi-square above is printed either way, as it needs no simulated
        // values.
        if (std::isfinite(bias.params.pvalue)) {
            std::printf("sampling-bias p-value: %s (%d runs)\n",
                        pvalue_text(bias.params.pvalue, 5, bias.params.runs).c_str(), bias.params.runs);
        } else {
            std::printf("sampling-bias p-value: none (the sampling-bias test did not run to its end)\n");
        }
    }
    const GivenTreeResults& given = run.given;
    if (given.goodness.drawn) {
        std::printf("goodness of fit: deviance %.2f, p-value %.4f (%d replicates)\n", given.goodness.observed,
                    given.goodness.pvalue, given.goodness.replicates);
    }
    if (given.class_test.drawn) {
        std::printf("two classes: likelihood ratio %.2f, p-value %.4f (%d replicates)\n",
                    given.class_test.observed, given.class_test.pvalue, given.class_test.replicates);
    }
}

void print_family_summary(const std::string& path, const FamilyResults& families) {
    std::printf("tavrigen-plot: wrote %s\n", path.c_str());
    // The first branch stands for the root, so branches must not be empty; run calls this only
    // after families.drawn was set and the figure was written.
    const FamilyBranch& root = families.branches[0];
    std::printf("families: %zu, %.2f present at the root (from %s)\n", families.family_genomes.size(),
                root.gains_families, families.source.c_str());
    if (families.two_classes) {
        int above = 0;
        // Strictly above one half: probabilities 0.5, 0.51 and 0.9 count as 2. A NaN compares
        // false and adds nothing.
        for (float p : families.class1) above += p > 0.5f ? 1 : 0;
        std::printf("class 1 (faster turnover): %d families with probability above 0.5\n", above);
    }
}

// Reads everything, prints the notes, then draws. The order of the calls matters, since each step
// uses what the earlier ones stored in RunData and Curves. Any failure has printed its message
// before -1 is returned.
int run(int argc, char** argv) {
    if (print_help_or_version(argc, argv)) return 0;
    PlotArgs args;
    if (!parse_plot_args(argc, argv, &args)) {
        std::fputs(kUsageLine, stdout);
        std::fputs(kUsageRest, stdout);
        return -1;
    }
    // A run still writing here would change the files under us.
    tavrigen::DirectoryLock lock;
    // Only a busy lock stops the plot; if it cannot be taken for another reason the plot goes on.
    // The lock object lives until run returns, so it spans the reading as well as the drawing.
    if (lock.acquire(".", false) == tavrigen::LockStatus::kBusy) {
        std::printf("ERROR: a tavrigen run is using this directory - plot when it has ended\n");
        return -1;
    }

    RunData run;
    if (read_run(args, &run) != 0) return -1;
    Curves curves;
    // Must come before read_tests, which computes the p-value against this chi.
    compute_fit_curves(&run, &curves);
    if (read_tests(&run, curves.fit.chi) != 0) return -1;
    if (read_families(args, &run) != 0) return -1;
    // Must come after read_tests, which sets bias.drawn and the parameters used here.
    if (run.bias.drawn) tavrigen::comp_bias_curve(run.inputs, run.bias.params, &curves.bias);

    // Warnings and notes are printed before any drawing, so they reach the user even when the
    // figure cannot be written. They follow the order of the steps: inputs, fit, results, tests,
    // families, bias curve.
    std::fputs(tavrigen::warning_lines(run.transcript).c_str(), stdout);
    for (const tavrigen::Diagnostic& d : curves.fit.diagnostics) std::fputs(d.text.c_str(), stdout);
    for (const std::string& note : run.notes) std::printf("%s\n", note.c_str());
    for (const std::string& note : run.test.notes) std::printf("%s\n", note.c_str());
    for (const std::string& note : run.bias.notes) std::printf("%s\n", note.c_str());
    for (const std::string& note : run.given.notes) std::printf("%s\n", note.c_str());
    for (const std::string& note : run.families.notes) std::printf("%s\n", note.c_str());
    for (const tavrigen::Diagnostic& d : curves.bias.diagnostics) std::fputs(d.text.c_str(), stdout);
    int zero = 0;
    // Counts what a log scale cannot show. Written as "not above 0", it takes in NaN too: counts
    // 5, 0, 2, 0 give 2 and the plural wording.
    for (float v : curves.fit.observed) zero += v > 0.0f ? 0 : 1;
    if (zero > 0) {
        std::printf("NOTE: %d %s with a zero count %s left out of the log-scale plot\n", zero,
                    zero == 1 ? "class" : "classes", zero == 1 ? "is" : "are");
    }

    std::string why;
    // why is set only on failure. No summary is printed then, and the families' figure is not
    // attempted.
    if (!draw_figure(figure_of(args, run, curves), args.out, &why)) {
        std::printf("ERROR: %s\n", why.c_str());
        return -1;
    }
    print_summary(args.out, run, curves);
    if (run.families.drawn) {
        FamilyFigureData families;
        families.name = args.title_given ? args.title : prep_directory_name(args.given.gfs_file);
        families.n = run.inputs.n;
        families.no_scale = args.given.no_scale;
        families.results = run.families;
        families.leaf_names = run.leaf_names;
        // The same path that read_families tested, as both derive it from args.out.
        const std::string path = family_figure_path(args.out);
        // The first figure is already written and reported at this point, so a failure here leaves
        // it in place although the program ends with an error.
        if (!draw_family_figure(families, path, &why)) {
            std::printf("ERROR: %s\n", why.c_str());
            return -1;
        }
        print_family_summary(path, run.families);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before run, which does the numerical work: GSL's default error handler aborts
    // the program.
    tavrigen::report_gsl_errors_as_values();
    // The status is held back so that the caches are freed on failure too, and after every object
    // local to run is gone, as cairo's reset requires.
    const int status = run(argc, argv);
    // cairo and fontconfig (cairo's font finder) keep caches for the life of
    // the process; freeing them keeps leak checkers quiet.
    cairo_debug_reset_static_data();
    // Comes after cairo's reset because cairo's caches can hold fontconfig objects, which have to
    // be released first.
    FcFini();
    return status;
}

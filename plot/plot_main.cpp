// plot/plot_main.cpp -- tavrigen-plot: draws the fit, the neutrality test and
// the sampling-bias test of a finished tavrigen run from its working directory.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "io/directory_lock.h"
#include "io/run_record.h"
#include "plot/figure.h"
#include "plot/fit_curves.h"
#include "plot/given_tree_results.h"
#include "plot/run_results.h"
#include "tavrigen/gsl_errors.h"
#include "tavrigen/version.h"

namespace {

// Draws the results of a finished run as a figure and prints a short summary of the same numbers.
// run works in a fixed order: arguments, directory lock, check of the output path, parameter file,
// inputs, run record, test results, drawing, summary. A check that fails prints its message to
// standard output and returns -1 before draw_figure is reached. The run record steers the later
// steps: when it can be read, the inputs and the parameter file are compared with it and the test
// results are collected against it; when there is none, those comparisons are skipped.
const char kUsage[] =
    "usage: tavrigen-plot TREEFILE GFSFILE N [-b] [--out FILE]\n"
    "run it in the working directory of a finished tavrigen run, with the run's TREEFILE, GFSFILE and N\n"
    "(and -b when the run had it); writes tavrigen_plot.svg, or FILE (PNG when FILE ends in .png)\n"
    "tavrigen-plot --help lists the options; man tavrigen-plot tells more\n";

const char kHelp[] =
    "usage: tavrigen-plot TREEFILE GFSFILE N [-b] [--out FILE]\n"
    "       tavrigen-plot -h | --help | --version\n"
    "\n"
    "Draws the fit and the neutrality test of a finished tavrigen run: the observed spectrum, the\n"
    "coalescent expectation and the expectation given the tree, and the histogram of the simulated\n"
    "chi-square values with the observed one and the p-value. After a run with -s it adds the\n"
    "expectation under sampling bias and a third panel with the sampling-bias test; after -k 2\n"
    "the two-class expectation given the tree, and after -G and -k 2 a panel for each bootstrap\n"
    "test given the tree. Run it in the working directory of the run (it reads\n"
    "tavrigen_estimatedparameters.txt, sims/chis.sim, tavrigen_samplingbias.txt,\n"
    "sims/chis_samplingbias.sim and tavrigen_results.json), with the run's inputs.\n"
    "\n"
    "  TREEFILE GFSFILE N  the tree file, the spectrum file and the number of genomes of the run\n"
    "  -b                  the run had -b (the tree was not scaled)\n"
    "  --out FILE          where to write (default tavrigen_plot.svg); PNG when FILE ends in .png\n"
    "  -h, --help          print this help\n"
    "  --version           print the version\n"
    "\n"
    "See man tavrigen-plot.\n";

// With -h or --help among the arguments prints the help, with --version (or -V) the version,
// whichever comes first, and returns true.
bool print_help_or_version(int argc, char** argv) {
    // This scan runs before parse_plot_args, so "--help" alone works without the three inputs. It
    // looks at every position, which means that "--out -h" prints the help too.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-h") == 0 || std::strcmp(argv[i], "--help") == 0) {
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

// The pointers refer to argv, which lives as long as the process, so nothing here is owned or
// freed.
struct PlotArgs {
    const char* tree_file = nullptr;
    const char* gfs_file = nullptr;
    const char* n_text = nullptr;
    bool no_scale = false;
    std::string out = "tavrigen_plot.svg";
};

// The inputs are taken by position and options are recognised only after them. argc includes the
// program name, hence 4 for three inputs. On false the message is already printed and run adds the
// usage text.
bool parse_plot_args(int argc, char** argv, PlotArgs* args) {
    if (argc < 4) {
        std::printf("ERROR: missing arguments\n");
        return false;
    }
    args->tree_file = argv[1];
    args->gfs_file = argv[2];
    args->n_text = argv[3];
    for (int i = 4; i < argc; ++i) {
        if (std::strcmp(argv[i], "-b") == 0) {
            args->no_scale = true;
        } else if (std::strcmp(argv[i], "--out") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::printf("ERROR: --out needs a file name\n");
                return false;
            }
            // The increment skips the file name, so the loop does not take it for an option. When
            // --out is repeated, the last one wins.
            args->out = argv[++i];
        } else {
            std::printf("ERROR: unknown argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

// Opening the file tests the permission to read as well as its existence.
bool readable(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// What the run's record says about the inputs given: "" when they are the run's, else which of
// them differs.
std::string differing_input(const tavrigen::RunRecord& record, const PlotArgs& args) {
    // A recorded "-" counts as differing even when input_digest gives the same text, so two of
    // them never pass for a match.
    if (tavrigen::input_digest(args.tree_file) != record.tree || record.tree == "-") return "tree file";
    if (tavrigen::input_digest(args.gfs_file) != record.spectrum || record.spectrum == "-")
        return "gene frequency file";
    // The run's N is the text before the first space of the options: "12 x" gives "12". Without a
    // space, find returns npos and substr takes the whole text.
    const std::string run_n = record.options.substr(0, record.options.find(' '));
    char* end = nullptr;
    const long given = std::strtol(args.n_text, &end, 10);
    // N is compared after a round trip through a number, so "012" matches a recorded "12". "12x"
    // fails because *end is not the terminator, and an empty text because strtol does not move
    // end.
    if (end == args.n_text || *end != '\0' || std::to_string(given) != run_n) return "N";
    return "";
}

// Device and inode together identify a file. As stat follows symbolic links, a link or another
// spelling of the path is recognised as the same file.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

std::string base_name(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the directories that paths a and b name a file in are one and the same.
bool same_directory(const std::string& a, const std::string& b) {
    // The slash is kept so that "/x" gives "/" and not an empty path; a bare name gives the
    // current directory.
    auto dir_of = [](const std::string& p) {
        const size_t slash = p.rfind('/');
        return slash == std::string::npos ? std::string(".") : p.substr(0, slash + 1);
    };
    struct stat x, y;
    // When either directory cannot be examined the answer is false.
    return stat(dir_of(a).c_str(), &x) == 0 && stat(dir_of(b).c_str(), &y) == 0 && same_file(x, y);
}

// The figure may go to a new file or replace a regular one, but never one of the inputs, a
// result or simulation file of the run, or its record. "" when out may be written, else why not.
std::string out_refusal(const PlotArgs& args) {
    struct stat target;
    const bool exists = stat(args.out.c_str(), &target) == 0;
    // draw_figure renames a finished file over the path, which would replace a device node such as
    // /dev/null instead of writing to it.
    if (exists && !S_ISREG(target.st_mode))
        return "--out " + args.out + " is not a regular file - give a new file or a regular one";
    // By name too: a figure under a result's name would pass for the run's file later.
    const char* const results[] = {
        tavrigen::kParameterFile, tavrigen::kPvalueFile,     tavrigen::kSamplingBiasFile,
        tavrigen::kInputsFile,    tavrigen::kChisFile,       tavrigen::kCountsFile,
        tavrigen::kBiasChisFile,  tavrigen::kBiasCountsFile, tavrigen::kResultsFile};
    struct stat other;
    for (const char* result : results) {
        // The two tests cover different cases. The name test also holds for a result that is not
        // there yet, while the file test finds an existing result reached through a link or under
        // another name.
        const bool named = base_name(args.out) == base_name(result) && same_directory(args.out, result);
        if (named || (exists && stat(result, &other) == 0 && same_file(target, other)))
            return "--out " + args.out + " is the run's " + result + " - give another file";
    }
    // Inputs are compared by file identity alone: a target that does not exist cannot be one of
    // them.
    for (const char* input : {args.tree_file, args.gfs_file}) {
        if (exists && stat(input, &other) == 0 && same_file(target, other))
            return "--out " + args.out + " is the input " + input + " - give another file";
    }
    return "";
}

int run(int argc, char** argv) {
    if (print_help_or_version(argc, argv)) return 0;
    PlotArgs args;
    if (!parse_plot_args(argc, argv, &args)) {
        std::fputs(kUsage, stdout);
        return -1;
    }

    // A run still writing here would change the files under us.
    tavrigen::DirectoryLock lock;
    // The lock object stands at function level so that it outlives all the reading and the
    // drawing. Only kBusy stops the program; any other status lets it go on.
    if (lock.acquire(".", false) == tavrigen::LockStatus::kBusy) {
        std::printf("ERROR: a tavrigen run is using this directory - plot when it has ended\n");
        return -1;
    }
    const std::string refusal = out_refusal(args);
    if (!refusal.empty()) {
        std::printf("ERROR: %s\n", refusal.c_str());
        return -1;
    }

    RunParameters params;
    // This text is shared by the readers below and draw_figure, so each message has to print it
    // before the next call can overwrite it.
    std::string why;
    const ReadStatus pstatus = read_parameter_file(kParameterFileName, &params, &why);
    if (pstatus == ReadStatus::kMissing) {
        std::printf("ERROR: cannot read %s - run tavrigen first in this directory\n", kParameterFileName);
        return -1;
    }
    if (pstatus == ReadStatus::kBad) {
        std::printf(
            "ERROR: %s does not hold theta, rho and core (%s) - run tavrigen again in this directory\n",
            kParameterFileName, why.c_str());
        return -1;
    }
    for (const char* file : {args.tree_file, args.gfs_file}) {
        if (!readable(file)) {
            // The comparison is between pointers, not texts. The loop copies the two pointers from
            // args, so it tells which argument is at hand.
            std::printf("ERROR: cannot read %s - give the %s file of the tavrigen run\n", file,
                        file == args.tree_file ? "tree" : "gene frequency");
            return -1;
        }
    }

    tavrigen::PlotInputs inputs;
    std::string transcript;
    // On failure the whole transcript is shown, since it ends with the error and gives the
    // warnings that led up to it.
    if (tavrigen::load_run_inputs(args.tree_file, args.gfs_file, args.n_text, args.no_scale, &inputs,
                                  &transcript) != 0) {
        std::fputs(transcript.c_str(), stdout);
        return -1;
    }
    // The run's record says which inputs its results belong to and what each file held.
    tavrigen::RunRecord record;
    const tavrigen::RecordStatus rstatus = tavrigen::read_record_file(tavrigen::kInputsFile, &record);
    // A damaged record ends the program, a good one is compared with the inputs, and any other
    // status goes on without a record.
    if (rstatus == tavrigen::RecordStatus::kBad) {
        std::printf("ERROR: %s is damaged - run tavrigen again in this directory\n", tavrigen::kInputsFile);
        return -1;
    }
    if (rstatus == tavrigen::RecordStatus::kOk) {
        const std::string differs = differing_input(record, args);
        if (!differs.empty()) {
            std::printf(
                "ERROR: the results in this directory (%s) are from a run on another %s (%s) - give that "
                "run's TREEFILE, GFSFILE and N, or run tavrigen again here\n",
                kParameterFileName, differs.c_str(), tavrigen::kInputsFile);
            return -1;
        }
        // The parameters were read before the record was known, so the file they came from is
        // checked here. Otherwise a parameter file from elsewhere could be drawn beside this run's
        // simulated values.
        if (!tavrigen::matches_record(record, kParameterFileName, "")) {
            std::printf(
                "ERROR: %s is not the one the last run wrote (%s) - run tavrigen again in this directory\n",
                kParameterFileName, tavrigen::kInputsFile);
            return -1;
        }
    }

    // The warnings wait until the record checks have passed, so a refusal there is not preceded by
    // warnings about inputs that do not belong to the run.
    std::fputs(tavrigen::warning_lines(transcript).c_str(), stdout);

    tavrigen::FitCurves curves;
    tavrigen::comp_fit_curves(inputs, params, &curves);
    for (const tavrigen::Diagnostic& d : curves.diagnostics) std::fputs(d.text.c_str(), stdout);

    TestResults test;
    // Both collectors take the chi-square just computed, so comp_fit_curves has to run first. Only
    // kBad is an error here; a run without a neutrality test goes on and is told apart later by
    // has_test.
    const ReadStatus tstatus = rstatus == tavrigen::RecordStatus::kOk
                                   ? collect_recorded_test_results("", record, curves.chi, &test, &why)
                                   : collect_test_results("", curves.chi, &test, &why);
    if (tstatus == ReadStatus::kBad) {
        std::printf(
            "ERROR: %s is not a list of chi-square values (%s) - run tavrigen again in this directory\n",
            kChisFileName, why.c_str());
        return -1;
    }
    BiasTestResults bias;
    // A null record tells the collector that there is nothing to compare with. No status comes
    // back: the outcome is in bias.drawn and the notes.
    collect_samplingbias_results("", rstatus == tavrigen::RecordStatus::kOk ? &record : nullptr, &bias);
    // The results file is not in the run's record: its digests of the inputs tell whose it is.
    GivenTreeResults given;
    read_given_tree_results(tavrigen::kResultsFile, tavrigen::input_digest(args.tree_file),
                            tavrigen::input_digest(args.gfs_file), inputs.n, &given);
    // This works on the neutrality test's results when the figure gets a panel for another test,
    // and must come before the notes are printed.
    if (bias.drawn || given.goodness.drawn || given.class_test.drawn) retell_notes_beside_bias_test(&test);
    for (const std::string& note : test.notes) std::printf("%s\n", note.c_str());
    for (const std::string& note : bias.notes) std::printf("%s\n", note.c_str());
    for (const std::string& note : given.notes) std::printf("%s\n", note.c_str());
    tavrigen::BiasCurve bias_curve;
    // Without a drawn bias test the curve stays empty; its later uses are behind the same
    // condition.
    if (bias.drawn) {
        tavrigen::comp_bias_curve(inputs, bias.params, &bias_curve);
        for (const tavrigen::Diagnostic& d : bias_curve.diagnostics) std::fputs(d.text.c_str(), stdout);
    }
    int zero = 0;
    // Counts the classes that are not above 0, which a log axis cannot place: 5, 0, 2, 0 gives 2.
    for (float v : curves.observed) zero += v > 0.0f ? 0 : 1;
    if (zero > 0) {
        std::printf("NOTE: %d %s with a zero count %s left out of the log-scale plot\n", zero,
                    zero == 1 ? "class" : "classes", zero == 1 ? "is" : "are");
    }

    // The has_ flags start as false, so an optional series or panel appears only when its block
    // below sets the flag and the data together.
    FigureData fig;
    fig.n = inputs.n;
    fig.theta = params.theta;
    fig.rho = params.rho;
    fig.core = params.core;
    fig.observed = curves.observed;
    fig.coalescent = curves.coalescent;
    fig.tree = curves.tree;
    fig.chi_obs = curves.chi;
    fig.has_test = test.has_test;
    fig.no_test_reason = test.no_test_reason;
    fig.chis = test.chis.values;
    fig.pvalue = test.pvalue;
    fig.pvalue_decimals = test.pvalue_decimals;
    if (bias.drawn) {
        fig.has_bias = true;
        fig.theta_b = bias.params.theta;
        fig.rho_b = bias.params.rho;
        fig.core_b = bias.params.core;
        fig.biased = bias_curve.expected;
        fig.bias_chi_obs = bias_curve.chi;
        fig.bias_chis = bias.chis.values;
        fig.bias_pvalue = bias.params.pvalue;
    }
    // The curve has a flag apart from the class test: a two-class fit without replicates still
    // gives a series, but no panel.
    if (given.has_two_classes) {
        fig.has_two_classes = true;
        fig.two_classes = given.two_classes;
    }
    if (given.goodness.drawn) {
        fig.has_goodness = true;
        // The figure takes the statistic in float, while the summary below prints the double as
        // read.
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
    // The summary comes after this call, so "wrote" is printed only when the figure is in place.
    if (!draw_figure(fig, args.out, &why)) {
        std::printf("ERROR: %s\n", why.c_str());
        return -1;
    }

    std::printf("tavrigen-plot: wrote %s\n", args.out.c_str());
    std::printf("chi-square: %.2f\n", static_cast<double>(curves.chi));
    if (test.has_test) {
        // The precision is an argument of its own: 0.05 prints as "0.05" with 2 decimals and as
        // "0.050" with 3. The run count is the length of the list, so non-finite values count as
        // well.
        std::printf("p-value: %.*f (%zu runs)\n", test.pvalue_decimals, static_cast<double>(test.pvalue),
                    test.chis.values.size());
    } else {
        std::printf("p-value: none (no neutrality test in this run)\n");
    }
    if (bias.drawn) {
        std::printf("sampling-bias chi-square: %.2f\n", static_cast<double>(bias_curve.chi));
        // The p-value is NaN when the test was cut short; the chi-square above is still valid
        // then, because it is computed here and not read from the simulations.
        if (std::isfinite(bias.params.pvalue)) {
            std::printf("sampling-bias p-value: %.5f (%d runs)\n", static_cast<double>(bias.params.pvalue),
                        bias.params.runs);
        } else {
            std::printf("sampling-bias p-value: none (the sampling-bias test did not run to its end)\n");
        }
    }
    if (given.goodness.drawn) {
        std::printf("goodness of fit: deviance %.2f, p-value %.4f (%d replicates)\n", given.goodness.observed,
                    given.goodness.pvalue, given.goodness.replicates);
    }
    if (given.class_test.drawn) {
        std::printf("two classes: likelihood ratio %.2f, p-value %.4f (%d replicates)\n",
                    given.class_test.observed, given.class_test.pvalue, given.class_test.replicates);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // GSL's default handler aborts the process on an error, so this has to come before run starts
    // any computation.
    tavrigen::report_gsl_errors_as_values();
    // The status is kept so that the cleanup below also happens after a failure. run returns
    // instead of calling exit, so its local objects are gone before the libraries' caches are
    // freed.
    const int status = run(argc, argv);
    // cairo and fontconfig (cairo's font finder) keep caches for the life of
    // the process; freeing them keeps leak checkers quiet.
    cairo_debug_reset_static_data();
    // fontconfig goes last, because cairo's caches can still hold fontconfig objects until they
    // are reset.
    FcFini();
    return status;
}

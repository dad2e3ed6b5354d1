// plot/plot_main.cpp -- tavrigen-plot: draws the fit and the neutrality test
// of a finished tavrigen run from its working directory.
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "plot/figure.h"
#include "plot/fit_curves.h"
#include "plot/run_results.h"
#include "tavrigen/version.h"

namespace {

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
    "chi-square values with the observed one and the p-value. Run it in the working directory of\n"
    "the run (it reads tavrigen_estimatedparameters.txt and sims/chis.sim), with the run's inputs.\n"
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

struct PlotArgs {
    const char* tree_file = nullptr;
    const char* gfs_file = nullptr;
    const char* n_text = nullptr;
    bool no_scale = false;
    std::string out = "tavrigen_plot.svg";
};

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
            args->out = argv[++i];
        } else {
            std::printf("ERROR: unknown argument %s\n", argv[i]);
            return false;
        }
    }
    return true;
}

bool readable(const char* path) {
    std::FILE* f = std::fopen(path, "r");
    if (!f) return false;
    std::fclose(f);
    return true;
}

int run(int argc, char** argv) {
    if (print_help_or_version(argc, argv)) return 0;
    PlotArgs args;
    if (!parse_plot_args(argc, argv, &args)) {
        std::fputs(kUsage, stdout);
        return -1;
    }

    RunParameters params;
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
            std::printf("ERROR: cannot read %s - give the %s file of the tavrigen run\n", file,
                        file == args.tree_file ? "tree" : "gene frequency");
            return -1;
        }
    }

    tavrigen::PlotInputs inputs;
    std::string transcript;
    if (tavrigen::load_run_inputs(args.tree_file, args.gfs_file, args.n_text, args.no_scale, &inputs,
                                  &transcript) != 0) {
        std::fputs(transcript.c_str(), stdout);
        return -1;
    }
    std::fputs(tavrigen::warning_lines(transcript).c_str(), stdout);

    tavrigen::FitCurves curves;
    tavrigen::comp_fit_curves(inputs, params, &curves);
    for (const tavrigen::Diagnostic& d : curves.diagnostics) std::fputs(d.text.c_str(), stdout);

    TestResults test;
    if (collect_test_results("", curves.chi, &test, &why) == ReadStatus::kBad) {
        std::printf(
            "ERROR: %s is not a list of chi-square values (%s) - run tavrigen again in this directory\n",
            kChisFileName, why.c_str());
        return -1;
    }
    for (const std::string& note : test.notes) std::printf("%s\n", note.c_str());
    int zero = 0;
    for (float v : curves.observed) zero += v > 0.0f ? 0 : 1;
    if (zero > 0) {
        std::printf("NOTE: %d %s with a zero count %s left out of the log-scale plot\n", zero,
                    zero == 1 ? "class" : "classes", zero == 1 ? "is" : "are");
    }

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
    if (!draw_figure(fig, args.out, &why)) {
        std::printf("ERROR: %s\n", why.c_str());
        return -1;
    }

    std::printf("tavrigen-plot: wrote %s\n", args.out.c_str());
    std::printf("chi-square: %.2f\n", static_cast<double>(curves.chi));
    if (test.has_test) {
        std::printf("p-value: %.*f (%zu runs)\n", test.pvalue_decimals, static_cast<double>(test.pvalue),
                    test.chis.values.size());
    } else {
        std::printf("p-value: none (no neutrality test in this run)\n");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    // cairo and fontconfig (cairo's font finder) keep caches for the life of
    // the process; freeing them keeps leak checkers quiet.
    cairo_debug_reset_static_data();
    FcFini();
    return status;
}

// tests/plot/fit_curves_test.cpp -- the spectra and the chi-squares of the
// figure against what a real tavrigen run printed on the example.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "plot/fit_curves.h"
#include "plot_test_support.h"

namespace {

// The n numbers of the spectrum line that follows the line `title`, as the
// run printed them ("%4.10f" each).
std::vector<std::string> printed_spectrum(const std::string& out, const std::string& title) {
    std::vector<std::string> v;
    // The newlines on both sides demand a whole line, so "Estimated GFS:" cannot match inside a
    // longer title. A title on the very first line of the output would not be found.
    const size_t at = out.find("\n" + title + "\n");
    // A missing title gives an empty vector, which the callers catch with their size checks before
    // they index it.
    if (at == std::string::npos) return v;
    // Skips the title and the newline on each side of it: a match at 10 with the 14 characters of
    // "Estimated GFS:" puts the numbers at 10 + 14 + 2 = 26.
    const size_t start = at + title.size() + 2;
    // If no newline follows, the length becomes very large and substr stops at the end of the
    // text.
    std::istringstream line(out.substr(start, out.find('\n', start) - start));
    std::string token;
    while (line >> token) v.push_back(token);
    return v;
}

using tavrigen::comp_fit_curves;
using tavrigen::FitCurves;
using tavrigen::load_run_inputs;
using tavrigen::PlotInputs;
using tavrigen::warning_lines;

// What the plot works from after a run; curves is computed from the other two, so it is filled
// last.
struct Loaded {
    PlotInputs inputs;
    FitCurves curves;
    RunParameters params;
};

// Runs tavrigen with options in dir, then loads its inputs and parameters
// as the plot does and computes the curves.
void run_and_load(const TempDir& dir, const std::string& options, bool no_scale, std::string* run_out,
                  Loaded* l) {
    // ASSERT needs a function that returns void, which is why the results leave through pointers.
    // no_scale has to agree with -b in options, or the curves belong to a different tree than the
    // run's.
    const CommandResult run = run_tavrigen(dir.path(), options);
    ASSERT_EQ(run.status, 0) << run.out;
    *run_out = run.out;
    std::string why;
    ASSERT_EQ(read_parameter_file(dir.file("tavrigen_estimatedparameters.txt").c_str(), &l->params, &why),
              ReadStatus::kOk);
    std::string transcript;
    testing::internal::CaptureStdout();
    const int status = load_run_inputs(example("tree20.nwk").c_str(), example("gfs20.txt").c_str(), "20",
                                       no_scale, &l->inputs, &transcript);
    // The capture is ended before status is checked, so a failed load cannot leave stdout
    // redirected for the tests that follow.
    const std::string leaked = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << transcript;
    EXPECT_EQ(leaked, "");  // nothing is printed: the messages come back in the transcript
    EXPECT_NE(transcript.find("Filename Newick-Tree:"), std::string::npos);
    comp_fit_curves(l->inputs, l->params, &l->curves);
}

void expect_curves_match_run(const std::string& out, const Loaded& l) {
    const int n = 20;
    char chi[32];
    // Formatted to two decimals as the run prints it, so both sides are rounded alike and can be
    // compared as text.
    std::snprintf(chi, sizeof chi, "%.2f", static_cast<double>(l.curves.chi));
    EXPECT_EQ(after(out, "Chi^2:\t"), chi);

    const std::vector<std::string> coalescent = printed_spectrum(out, "Estimated GFS:");
    const std::vector<std::string> given_tree = printed_spectrum(out, "Estimated GFS given the tree:");
    const std::vector<std::string> input = printed_spectrum(out, "Input GFS:");
    ASSERT_EQ(coalescent.size(), 20u);
    ASSERT_EQ(given_tree.size(), 20u);
    ASSERT_EQ(input.size(), 20u);
    auto text = [](float v) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%4.10f", static_cast<double>(v));
        return std::string(buf);
    };
    // The observed spectrum is compared in all 20 classes, since the input already contains the
    // core; the fitted ones are compared as text only up to class 19.
    for (int i = 0; i < n; ++i) EXPECT_EQ(text(l.curves.observed[i]), input[i]) << "class " << i + 1;
    for (int i = 0; i < n - 1; ++i) {
        EXPECT_EQ(text(l.curves.coalescent[i]), coalescent[i]) << "class " << i + 1;
        EXPECT_EQ(text(l.curves.tree[i]), given_tree[i]) << "class " << i + 1;
    }
    // Class n holds the core in the data, so the curves get it there too.
    const float core = l.params.core;
    // The printed value was rounded to 10 decimals and the sum is rounded again, so this allows a
    // few units in the last place where the other classes must match exactly.
    EXPECT_FLOAT_EQ(l.curves.coalescent[n - 1], std::strtof(coalescent[n - 1].c_str(), nullptr) + core);
    EXPECT_FLOAT_EQ(l.curves.tree[n - 1], std::strtof(given_tree[n - 1].c_str(), nullptr) + core);
}

}  // namespace

TEST(FitCurves, MatchTheRunOnTheExample) {
    TempDir dir;
    std::string out;
    Loaded l;
    run_and_load(dir, "-q 200", false, &out, &l);
    // The value is a multiple of 1/512 and so an exact float; the comparison fails if the
    // parameter file loses even the last bit.
    EXPECT_EQ(l.params.theta, 1222.794921875f);
    EXPECT_EQ(after(out, "Chi^2:\t"), "1343.35");
    expect_curves_match_run(out, l);
}

TEST(FitCurves, MatchTheRunOnTheUnscaledTree) {
    TempDir dir;
    std::string out;
    Loaded l;
    // -b goes with no_scale = true; -n leaves out the neutrality test, which the curves do not
    // need.
    run_and_load(dir, "-b -n", true, &out, &l);
    expect_curves_match_run(out, l);
}

TEST(FitCurves, FailuresKeepTavrigensOwnErrorLines) {
    PlotInputs inputs;
    std::string transcript;
    testing::internal::CaptureStdout();
    // N is 19 for a tree and a spectrum of 20, which first gives a warning about the extra number
    // and then the error that ends the load.
    const int status = load_run_inputs(example("tree20.nwk").c_str(), example("gfs20.txt").c_str(), "19",
                                       false, &inputs, &transcript);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(status, -1);
    EXPECT_EQ(
        warning_lines(transcript),
        "WARNING: number of gene frequencies exceeds number of leaves by 1 - additional info is ignored\n"
        "ERROR: the tree has 20 leaves but N is 19\n");
}

TEST(FitCurves, WarningLinesPicksWarningsAndErrors) {
    // Each line is judged by its own start, so "more" is dropped although it follows a warning,
    // and the last line gains the newline it lacked.
    EXPECT_EQ(warning_lines("Filename x\n\nWARNING: a\nmore\nERROR: b"), "WARNING: a\nERROR: b\n");
    EXPECT_EQ(warning_lines("nothing\nhere\n"), "");
}

TEST(FitCurves, TheSamplingBiasCurveMatchesTheRun) {
    // The example (above the float formulas' range) and six genomes ((1,2),((3,4),(5,6))), within
    // it, where the run uses the float formulas and the subset enumeration.
    struct Case {
        std::string tree, gfs, n;
    } cases[] = {
        {example("tree20.nwk"), example("gfs20.txt"), "20"},
        {"t6.nwk", "g6.txt", "6"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // Written in both passes but used in the second. All six leaves lie at the same depth:
        // 0.002 + 0.004, 0.001 + 0.003 + 0.002 and 0.0025 + 0.0015 + 0.002 each give 0.006.
        write_file(dir.file("t6.nwk"),
                   "((1:0.002,2:0.002):0.004,((3:0.001,4:0.001):0.003,(5:0.0025,6:0.0025):0.0015):0.002);\n");
        write_file(dir.file("g6.txt"), "900 300 150 120 100 1400\n");
        // The two GSL variables fix the generator and its seed, so that the simulated part of the
        // run is repeatable.
        const CommandResult run =
            run_in(dir.path(), std::string("GSL_RNG_TYPE=mt19937 GSL_RNG_SEED=0 ") + TAVRIGEN_BIN + " " +
                                   c.tree + " " + c.gfs + " " + c.n + " -s -q 10");
        ASSERT_EQ(run.status, 0) << run.out;
        SamplingBiasParameters params;
        std::string why;
        ASSERT_EQ(read_samplingbias_file(dir.file("tavrigen_samplingbias.txt").c_str(), &params, &why),
                  ReadStatus::kOk);
        PlotInputs inputs;
        std::string transcript;
        // The run resolves relative names in dir, but this process works in another directory;
        // absolute example paths are left as they are.
        auto in_dir = [&](const std::string& f) { return f[0] == '/' ? f : dir.file(f); };
        ASSERT_EQ(load_run_inputs(in_dir(c.tree).c_str(), in_dir(c.gfs).c_str(), c.n.c_str(), false, &inputs,
                                  &transcript),
                  0)
            << transcript;
        tavrigen::BiasCurve curve;
        tavrigen::comp_bias_curve(inputs, params, &curve);

        char chi[32];
        std::snprintf(chi, sizeof chi, "%.2f", static_cast<double>(curve.chi));
        EXPECT_EQ(after(run.out, "Sampling bias:\tChi^2:\t"), chi) << c.n;
        // The run prints the expectation without the core; the curve has it in class n.
        const std::vector<std::string> printed =
            printed_spectrum(run.out, "Estimated GFS with samplingbias:");
        const size_t n = static_cast<size_t>(inputs.n);
        ASSERT_EQ(printed.size(), n) << c.n;
        ASSERT_EQ(curve.expected.size(), n) << c.n;
        // Written as i + 1 < n because n is unsigned and n - 1 would wrap around at zero. The last
        // class is left out here and checked below with the core added.
        for (size_t i = 0; i + 1 < n; ++i) {
            char v[64];
            std::snprintf(v, sizeof v, "%4.10f", static_cast<double>(curve.expected[i]));
            EXPECT_EQ(v, printed[i]) << c.n << " class " << i + 1;
        }
        // A large core gives the next check its force: a curve without it would be off by more
        // than 1000, against a tolerance of 0.01.
        EXPECT_GT(params.core, 1000.0f) << c.n;
        EXPECT_NEAR(curve.expected[n - 1], std::strtof(printed[n - 1].c_str(), nullptr) + params.core, 0.01f)
            << c.n;
    }
}

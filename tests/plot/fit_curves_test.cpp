// tests/plot/fit_curves_test.cpp -- the three spectra and the chi-square of
// the figure against what a real tavrigen run printed on the example.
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
    const size_t at = out.find("\n" + title + "\n");
    if (at == std::string::npos) return v;
    const size_t start = at + title.size() + 2;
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

struct Loaded {
    PlotInputs inputs;
    FitCurves curves;
    RunParameters params;
};

// Runs tavrigen with options in dir, then loads its inputs and parameters
// as the plot does and computes the curves.
void run_and_load(const TempDir& dir, const std::string& options, bool no_scale, std::string* run_out,
                  Loaded* l) {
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
    const std::string leaked = testing::internal::GetCapturedStdout();
    ASSERT_EQ(status, 0) << transcript;
    EXPECT_EQ(leaked, "");  // nothing is printed: the messages come back in the transcript
    EXPECT_NE(transcript.find("Filename Newick-Tree:"), std::string::npos);
    comp_fit_curves(l->inputs, l->params, &l->curves);
}

void expect_curves_match_run(const std::string& out, const Loaded& l) {
    const int n = 20;
    char chi[32];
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
    for (int i = 0; i < n; ++i) EXPECT_EQ(text(l.curves.observed[i]), input[i]) << "class " << i + 1;
    for (int i = 0; i < n - 1; ++i) {
        EXPECT_EQ(text(l.curves.coalescent[i]), coalescent[i]) << "class " << i + 1;
        EXPECT_EQ(text(l.curves.tree[i]), given_tree[i]) << "class " << i + 1;
    }
    // Class n holds the core in the data, so the curves get it there too.
    const float core = l.params.core;
    EXPECT_FLOAT_EQ(l.curves.coalescent[n - 1], std::strtof(coalescent[n - 1].c_str(), nullptr) + core);
    EXPECT_FLOAT_EQ(l.curves.tree[n - 1], std::strtof(given_tree[n - 1].c_str(), nullptr) + core);
}

}  // namespace

TEST(FitCurves, MatchTheRunOnTheExample) {
    TempDir dir;
    std::string out;
    Loaded l;
    run_and_load(dir, "-q 200", false, &out, &l);
    EXPECT_EQ(l.params.theta, 1222.794921875f);
    EXPECT_EQ(after(out, "Chi^2:\t"), "1343.35");
    expect_curves_match_run(out, l);
}

TEST(FitCurves, MatchTheRunOnTheUnscaledTree) {
    TempDir dir;
    std::string out;
    Loaded l;
    run_and_load(dir, "-b -n", true, &out, &l);
    expect_curves_match_run(out, l);
}

TEST(FitCurves, FailuresKeepTavrigensOwnErrorLines) {
    PlotInputs inputs;
    std::string transcript;
    testing::internal::CaptureStdout();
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
    EXPECT_EQ(warning_lines("Filename x\n\nWARNING: a\nmore\nERROR: b"), "WARNING: a\nERROR: b\n");
    EXPECT_EQ(warning_lines("nothing\nhere\n"), "");
}

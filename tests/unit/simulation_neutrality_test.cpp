// tests/unit/simulation_neutrality_test.cpp -- the neutrality test run as the
// program runs it: progress display, simulation files, draw order, p-value,
// and the skipped cases.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "driver/run_output.h"
#include "simulation/chisquare.h"
#include "simulation/gsl_handles.h"
#include "simulation/neutral_simulation.h"
#include "test_support.h"
#include "theory/expected_spectrum.h"
#include "tree/tree.h"

using namespace tavrigen;

namespace {

namespace fs = std::filesystem;
using testsupport::append_run_text;
using testsupport::drawn_tree;
using testsupport::neutrality_test_with_files;
using testsupport::poisson_counts;
using testsupport::read_file;
using testsupport::recursion_spectrum;
using testsupport::same_state;
using testsupport::seeded_generator;
using testsupport::seeded_random;
using testsupport::TempWorkDir;

const char* const kRuler =
    "0%|....................................................................................................|"
    "100%\n0%|";

// Checks the layout of the two files for `runs` runs of n classes: the
// statistics on one line, each followed by a tab; one line of counts per run.
void expect_file_layout(int runs, int n) {
    const std::string chis = read_file("sims/chis.sim");
    int tabs = 0;
    for (char c : chis) tabs += c == '\t';
    EXPECT_EQ(tabs, runs);
    EXPECT_EQ(chis.find('\n'), std::string::npos);
    if (runs > 0) {
        EXPECT_EQ(chis.back(), '\t');
    }

    std::istringstream counts(read_file("sims/GFS.sim"));
    std::string line;
    int lines = 0;
    while (std::getline(counts, line)) {
        ++lines;
        std::istringstream fields(line);
        std::string field;
        int k = 0;
        while (std::getline(fields, field, '\t')) {
            ++k;
            EXPECT_EQ(field.substr(field.size() - 2), ".0") << line;
        }
        EXPECT_EQ(k, n) << line;
    }
    EXPECT_EQ(lines, runs);
}

TEST(ProgressInterval, FollowsTheRunCount) {
    struct Case {
        int runs;
        int verbose;
        long long g;
    };
    const Case cases[] = {{10000, 1, 100}, {150, 1, 1}, {100, 1, 1}, {99, 1, 10}, {10, 1, 10},
                          {9, 1, 1},       {0, 1, 1},   {250, 1, 2}, {50, 0, 51}, {10000, 0, 10001}};
    for (const Case& c : cases)
        EXPECT_EQ(progress_interval(c.runs, c.verbose), c.g) << c.runs << " " << c.verbose;
}

TEST(NeutralitySimulationTest, RulerMarksAndFiles) {
    struct Case {
        int runs;
        int verbose;
        int marks;
    };
    // 10000 runs: a mark every 100 runs fills the ruler; 150 runs: one mark
    // per run, more than the ruler holds; 50: every 10th run; 0: no run.
    const Case cases[] = {{10000, 1, 100}, {150, 1, 150}, {99, 1, 9}, {50, 1, 5},
                          {5, 1, 5},       {0, 1, 0},     {50, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "runs " << c.runs << " verbose " << c.verbose);
        TempWorkDir dir;
        Random random = seeded_random(11);
        testing::internal::CaptureStdout();
        // chi_obs -1: every finite statistic exceeds it.
        const SimulationTestResult test =
            neutrality_test_with_files(3, 10.0f, 1.0f, c.runs, -1.0f, c.verbose, random);
        const float p = test.pvalue;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kRuler + std::string(c.marks, '.') + "|100%\n");
        EXPECT_EQ(test.status, TestStatus::kCompleted);
        EXPECT_EQ(test.runs_done, c.runs);
        if (c.runs == 0) {
            EXPECT_TRUE(std::isnan(p));
        } else {
            EXPECT_EQ(p, 1.0f);
        }
        expect_file_layout(c.runs, 3);
    }
}

TEST(NeutralitySimulationTest, ReplaysTheDrawsAndCountsStrictExceedance) {
    // Per run: 3(n - 1) uniform draws for the tree, then n Poisson counts,
    // class 1 first; the statistic compares them with the coalescent
    // expectation. Replayed here step by step from the same seed.
    const int n = 4;
    const int runs = 6;
    const float theta = 20.0f;
    const float rho = 1.5f;
    std::vector<float> E(n);
    expected_spectrum(E.data(), n, theta, rho, 0.0f);
    std::vector<float> chis;
    std::string chis_text;
    std::string counts_text;
    gsl_rng* end_state = nullptr;
    {
        Random replay = seeded_random(7);
        for (int run = 0; run < runs; ++run) {
            Tree tree = drawn_tree(n, replay);
            const std::vector<float> S = recursion_spectrum(tree, n, rho);
            const std::vector<float> Y = poisson_counts(S, theta, rho, replay);
            const float chi = chi_square(Y.data(), E.data(), n);
            chis.push_back(chi);
            append_run_text(chi, Y, &chis_text, &counts_text);
        }
        end_state = gsl_rng_clone(replay.get());
    }
    // The observed statistic equals run 2's: a tie, which does not count.
    const float chi_obs = chis[2];
    int above = 0;
    for (float c : chis) above += c > chi_obs;

    TempWorkDir dir;
    Random random = seeded_random(7);
    testing::internal::CaptureStdout();
    const float p = neutrality_test_with_files(n, theta, rho, runs, chi_obs, 1, random).pvalue;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kRuler + std::string("......|100%\n"));
    EXPECT_EQ(p, static_cast<float>(above) / static_cast<float>(runs));
    EXPECT_LT(above, runs);
    EXPECT_EQ(read_file("sims/chis.sim"), chis_text);
    EXPECT_EQ(read_file("sims/GFS.sim"), counts_text);
    EXPECT_TRUE(same_state(random.get(), end_state));
    gsl_rng_free(end_state);
}

TEST(NeutralitySimulationTest, NanStatisticsNeverCount) {
    // theta = 0: every count and every expectation is 0, so each run reports
    // the zero denominators of classes 1 and 2 and its statistic is NaN.
    TempWorkDir dir;
    Random random = seeded_random(3);
    testing::internal::CaptureStdout();
    const float p = neutrality_test_with_files(3, 0.0f, 1.0f, 2, -1.0f, 1, random).pvalue;
    const std::string warnings =
        "WARNING: zero in denominator at j = 0 \nWARNING: zero in denominator at j = 1 \n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), kRuler + warnings + "." + warnings + ".|100%\n");
    EXPECT_EQ(p, 0.0f);
    EXPECT_EQ(read_file("sims/GFS.sim"), "0.0\t0.0\t0.0\n0.0\t0.0\t0.0\n");
}

TEST(NeutralitySimulationTest, InfiniteMeansSkipTheTest) {
    // rho = 0 with theta > 0: the files are emptied, nothing is drawn, no
    // ruler is printed, and the p-value is NaN.
    TempWorkDir dir;
    {
        std::FILE* f = std::fopen("sims/GFS.sim", "w");
        std::fputs("old\n", f);
        std::fclose(f);
    }
    Random random = seeded_random(5);
    gsl_rng* before = gsl_rng_clone(random.get());
    testing::internal::CaptureStdout();
    const SimulationTestResult test = neutrality_test_with_files(3, 10.0f, 0.0f, 20, 1.0f, 1, random);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: expected gene counts are not finite - the simulation test is skipped\n");
    EXPECT_EQ(test.status, TestStatus::kCountsNotFinite);
    EXPECT_EQ(test.runs_done, 0);
    EXPECT_TRUE(std::isnan(test.pvalue));
    EXPECT_TRUE(fs::exists("sims/chis.sim"));
    EXPECT_EQ(read_file("sims/chis.sim"), "");
    EXPECT_EQ(read_file("sims/GFS.sim"), "");
    EXPECT_TRUE(same_state(random.get(), before));
    gsl_rng_free(before);
}

TEST(NeutralitySimulationTest, MeansTooLargeToDrawSkipTheTest) {
    // 3 * 2e9 genes per class could be asked for; the Poisson draw would
    // never return. A mean just inside the bound still runs.
    TempWorkDir dir;
    Random random = seeded_random(5);
    gsl_rng* before = gsl_rng_clone(random.get());
    testing::internal::CaptureStdout();
    const SimulationTestResult test = neutrality_test_with_files(3, 2e9f, 1.0f, 20, 1.0f, 1, random);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: expected gene counts are too large to draw - the simulation test is skipped\n");
    EXPECT_EQ(test.status, TestStatus::kCountsTooLarge);
    EXPECT_TRUE(std::isnan(test.pvalue));
    EXPECT_EQ(read_file("sims/GFS.sim"), "");
    EXPECT_TRUE(same_state(random.get(), before));
    gsl_rng_free(before);

    testing::internal::CaptureStdout();
    EXPECT_EQ(neutrality_test_with_files(3, 1e9f, 1.0f, 2, 1.0f, 0, random).status, TestStatus::kCompleted);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("WARNING"), std::string::npos);
}

TEST(NeutralitySimulationTest, MissingSimsDirectoryIsReportedAndTheTestRuns) {
    TempWorkDir dir(false);
    Random random = seeded_random(9);
    testing::internal::CaptureStdout();
    const float p = neutrality_test_with_files(3, 10.0f, 1.0f, 5, -1.0f, 1, random).pvalue;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("WARNING: cannot write sims/chis.sim - simulated values are not saved\n"
                          "WARNING: cannot write sims/GFS.sim - simulated values are not saved\n") +
                  kRuler + ".....|100%\n");
    EXPECT_EQ(p, 1.0f);
    EXPECT_FALSE(fs::exists("sims"));
}

TEST(RandomTreeSpectrum, DrawsOneTreeAndItsShape) {
    // Three leaves: the shape's classes sum, weighted by k, to the expected
    // genes per genome times n divided by theta/rho, that is n.
    Random random = seeded_random(21);
    NeutralRunWorkspace ws;
    random_tree_spectrum(3, 1.0f, random, ws);
    const std::vector<float>& S = ws.shape;
    ASSERT_EQ(S.size(), 3u);
    EXPECT_NEAR(S[0] * 1.0f + S[1] * 2.0f + S[2] * 3.0f, 3.0f, 1e-5f);
    // 3(n - 1) = 6 uniform draws, nothing else.
    GslRngHandle g = seeded_generator(21);
    for (int i = 0; i < 6; ++i) gsl_ran_flat(g.get(), 0.0, 1.0);
    EXPECT_TRUE(same_state(random.get(), g.get()));
}

}  // namespace

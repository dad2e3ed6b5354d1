// tests/unit/simulation_samplingbias_test.cpp -- the sampling-bias test run as
// the program runs it: progress lines, simulation files, draw order, warnings,
// skipped cases.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "simulation/biased_simulation.h"
#include "simulation/chisquare.h"
#include "simulation/random_tree.h"
#include "test_support.h"
#include "tree/tree.h"

using namespace tavrigen;

namespace {

namespace fs = std::filesystem;
using testsupport::append_run_text;
using testsupport::bias_spectrum;
using testsupport::drawn_tree;
using testsupport::enumeration_spectrum;
using testsupport::poisson_counts;
using testsupport::read_file;
using testsupport::same_state;
using testsupport::sampling_bias_test_with_files;
using testsupport::seeded_random;
using testsupport::TempWorkDir;

// Both paths are relative, so they resolve against the working directory of the moment. Each test
// therefore creates its TempWorkDir before it runs the simulation or reads a file back.
const char* const kChis = "sims/chis_samplingbias.sim";
const char* const kCounts = "sims/GFS_samplingbias.sim";

// Builds the expected progress output for the half-open range [from, to): index_lines(0, 300, 3)
// gives 0, 3, ..., 297, which is 100 lines. The step must be positive, or the loop does not
// advance to its end.
std::string index_lines(int from, int to, int step) {
    std::string s;
    for (int i = from; i < to; i += step) s += std::to_string(i) + "\n";
    return s;
}

TEST(SamplingBiasSimulationTest, ProgressLinesAndFiles) {
    struct Case {
        int runs;
        int verbose;
        std::string lines;
    };
    // The line is the 0-based index of the run just finished, every d-th run
    // from the first on: d = runs/100 from 100 runs (3 for 300), 10 for
    // 10..99 runs, else 1.
    const Case cases[] = {
        {300, 1, index_lines(0, 300, 3)},
        {150, 1, index_lines(0, 150, 1)},
        {50, 1, "0\n10\n20\n30\n40\n"},
        {5, 1, "0\n1\n2\n3\n4\n"},
        {0, 1, ""},
        {50, 0, "0\n"},
    };
    // Each case starts in a new directory with a generator seeded alike, so the separators counted
    // below belong to this case's runs. The last case shows that with verbose 0 only the line of
    // run 0 is printed.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "runs " << c.runs << " verbose " << c.verbose);
        TempWorkDir dir;
        Random random = seeded_random(17);
        testing::internal::CaptureStdout();
        const SimulationTestResult test =
            sampling_bias_test_with_files(3, 30.0f, 1.0f, c.runs, -1.0f, c.verbose, random);
        const float p = test.pvalue;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines);
        EXPECT_EQ(test.status, TestStatus::kCompleted);
        EXPECT_EQ(test.runs_done, c.runs);
        // With zero runs the test still completes, but there is no fraction of runs to report, so
        // the p-value is NaN.
        if (c.runs == 0) {
            EXPECT_TRUE(std::isnan(p));
        } else {
            // The observed value passed in is -1, which every chi-square statistic exceeds, so all
            // runs count and the fraction is exactly 1.
            EXPECT_EQ(p, 1.0f);
        }
        // Every statistic is followed by a tab, the last one too, and the whole file is a single
        // unterminated line. That makes the number of tabs equal to the number of runs.
        const std::string chis = read_file(kChis);
        int tabs = 0;
        for (char ch : chis) tabs += ch == '\t';
        EXPECT_EQ(tabs, c.runs);
        EXPECT_EQ(chis.find('\n'), std::string::npos);
        const std::string counts = read_file(kCounts);
        int newlines = 0;
        tabs = 0;
        for (char ch : counts) {
            newlines += ch == '\n';
            tabs += ch == '\t';
        }
        EXPECT_EQ(newlines, c.runs);
        // A run's row holds three counts with tabs only between them and a newline at the end: 300
        // runs give 300 newlines and 600 tabs.
        EXPECT_EQ(tabs, 2 * c.runs);
    }
}

TEST(SamplingBiasSimulationTest, ReplaysTheDrawsAndCountsStrictExceedance) {
    // Per run: 3(n - 1) uniform draws for the tree, 10000 - n for the
    // enlargement, then n Poisson counts, class 1 first; the statistic
    // compares them with the sampling-bias spectrum, computed once.
    const int n = 4;
    const int runs = 5;
    const float theta = 25.0f;
    const float rho = 2.0f;
    const std::vector<float> D = bias_spectrum(n, theta, rho);

    std::vector<float> chis;
    std::string chis_text;
    std::string counts_text;
    gsl_rng* end_state = nullptr;
    {
        // The replay starts from the same seed as the tested run below and must take its draws in
        // the same order: for n = 4, 9 for the tree, 9996 for the enlargement, then the Poisson
        // counts. A changed order would shift every later value.
        Random replay = seeded_random(23);
        for (int run = 0; run < runs; ++run) {
            Tree tree = drawn_tree(n, replay);
            lengthen_leaf_branches(tree, draw_extension_time(n, 10000, replay));
            // The spectrum has to be taken after the leaf branches have grown, since the gene
            // counts are drawn from the enlarged tree.
            const std::vector<float> S = enumeration_spectrum(tree, n, rho);
            const std::vector<float> Y = poisson_counts(S, theta, rho, replay);
            const float chi = chi_square(Y.data(), D.data(), n);
            chis.push_back(chi);
            append_run_text(chi, Y, &chis_text, &counts_text);
        }
        // The clone outlives the replay generator, which ends with this block. It is a raw GSL
        // handle, so the test frees it itself at the end.
        end_state = gsl_rng_clone(replay.get());
    }
    // A tie with run 1's statistic does not count.
    const float chi_obs = chis[1];
    int above = 0;
    for (float c : chis) above += c > chi_obs;

    TempWorkDir dir;
    Random random = seeded_random(23);
    testing::internal::CaptureStdout();
    const float p = sampling_bias_test_with_files(n, theta, rho, runs, chi_obs, 1, random).pvalue;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\n1\n2\n3\n4\n");
    EXPECT_EQ(p, static_cast<float>(above) / static_cast<float>(runs));
    // Run 1 cannot exceed its own statistic, so at most 4 of the 5 runs count and p stays at or
    // below 0.8. Counting ties would raise p by at least 1/5.
    EXPECT_LT(above, runs);
    EXPECT_EQ(read_file(kChis), chis_text);
    EXPECT_EQ(read_file(kCounts), counts_text);
    // Equal end states show that the test took exactly the replayed draws, with none added for
    // progress lines or files.
    EXPECT_TRUE(same_state(random.get(), end_state));
    gsl_rng_free(end_state);
}

TEST(SamplingBiasSimulationTest, RunsWithoutNonCoreGenesPrintTheRescaledWarnings) {
    // theta so small that no run draws a gene: the rescaled statistic reports
    // the zero gene number and the zero denominators of classes 1 and 2.
    TempWorkDir dir;
    Random random = seeded_random(4);
    testing::internal::CaptureStdout();
    (void)sampling_bias_test_with_files(3, 1e-7f, 1.0f, 2, 0.0f, 1, random);
    // The first message has no newline, so the next one continues on its line. The block comes
    // before each run's index, because the statistic is computed before the progress line is
    // printed.
    const std::string warnings =
        "WARNING: number of genes is zero"
        "WARNING: zero in denominator at j = 0 \n"
        "WARNING: zero in denominator at j = 1 \n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), warnings + "0\n" + warnings + "1\n");
    EXPECT_EQ(read_file(kCounts), "0.0\t0.0\t0.0\n0.0\t0.0\t0.0\n");
}

TEST(SamplingBiasSimulationTest, InfiniteMeansSkipTheTest) {
    TempWorkDir dir;
    Random random = seeded_random(5);
    // This copy of the untouched state is compared at the end to show that a skipped test consumes
    // no draws, so whatever uses the generator next is unaffected.
    gsl_rng* before = gsl_rng_clone(random.get());
    testing::internal::CaptureStdout();
    const SimulationTestResult test = sampling_bias_test_with_files(3, 10.0f, 0.0f, 20, 1.0f, 1, random);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: expected gene counts are not finite - the simulation test is skipped\n");
    EXPECT_EQ(test.status, TestStatus::kCountsNotFinite);
    EXPECT_TRUE(std::isnan(test.pvalue));
    // Both files are opened before the means are checked, so a skipped test leaves them present
    // but empty. The existence check tells an empty file from an absent one.
    EXPECT_TRUE(fs::exists(kChis));
    EXPECT_EQ(read_file(kChis), "");
    EXPECT_EQ(read_file(kCounts), "");
    EXPECT_TRUE(same_state(random.get(), before));
    gsl_rng_free(before);
}

TEST(SamplingBiasSimulationTest, MissingSimsDirectoryIsReportedAndTheTestRuns) {
    // Passing false leaves out the sims directory, so neither file can be opened. Each gives one
    // warning ahead of the first run, and the three runs then go on as usual.
    TempWorkDir dir(false);
    Random random = seeded_random(9);
    testing::internal::CaptureStdout();
    const float p = sampling_bias_test_with_files(3, 30.0f, 1.0f, 3, -1.0f, 1, random).pvalue;
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: cannot write sims/chis_samplingbias.sim - simulated values are not saved\n"
              "WARNING: cannot write sims/GFS_samplingbias.sim - simulated values are not saved\n"
              "0\n1\n2\n");
    EXPECT_EQ(p, 1.0f);
    // The failed opening must not create the directory as a side effect.
    EXPECT_FALSE(fs::exists("sims"));
}

}  // namespace

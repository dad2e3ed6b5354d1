// tests/unit/simulation_samplingbias_test.cpp -- the sampling-bias test:
// progress lines, simulation files, draw order, warnings, skipped cases.
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "simulation/chisquare.h"
#include "simulation/random_tree.h"
#include "simulation/rng.h"
#include "simulation/samplingbias_test.h"
#include "spectrum/enumeration.h"
#include "theory/expected_spectrum.h"
#include "theory/sampling_bias.h"
#include "tree/node.h"
#include "tree/rooting.h"

namespace {

namespace fs = std::filesystem;

// The shared generator, replaced by a seeded Mersenne twister for one test.
class SeededRng {
public:
    explicit SeededRng(unsigned long seed) : saved_(r) {
        r = gsl_rng_alloc(gsl_rng_mt19937);
        gsl_rng_set(r, seed);
    }
    ~SeededRng() {
        gsl_rng_free(r);
        r = saved_;
    }
    SeededRng(const SeededRng&) = delete;
    SeededRng& operator=(const SeededRng&) = delete;

private:
    gsl_rng* saved_;
};

// A fresh temporary working directory, with sims/ unless asked otherwise;
// the old working directory is restored and the temporary one removed.
class TempWorkDir {
public:
    explicit TempWorkDir(bool with_sims = true) {
        std::error_code ec;
        saved_ = fs::current_path(ec);
        char templ[] = "/tmp/tavrigen-samplingbias-XXXXXX";
        const char* made = mkdtemp(templ);
        if (made == nullptr) {
            ADD_FAILURE() << "cannot create a temporary directory";
            return;
        }
        dir_ = made;
        fs::current_path(dir_, ec);
        if (with_sims) fs::create_directory("sims", ec);
    }
    ~TempWorkDir() {
        std::error_code ec;
        fs::current_path(saved_, ec);
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

private:
    fs::path saved_;
    fs::path dir_;
};

std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool same_state(const gsl_rng* a, const gsl_rng* b) {
    return std::memcmp(gsl_rng_state(a), gsl_rng_state(b), gsl_rng_size(a)) == 0;
}

const char* const kChis = "sims/chis_samplingbias.sim";
const char* const kCounts = "sims/GFS_samplingbias.sim";

std::string index_lines(int from, int to, int step) {
    std::string s;
    for (int i = from; i < to; i += step) s += std::to_string(i) + "\n";
    return s;
}

TEST(CompqualitySamplingbias, ProgressLinesAndFiles) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "runs " << c.runs << " verbose " << c.verbose);
        TempWorkDir dir;
        SeededRng rng(17);
        testing::internal::CaptureStdout();
        const float p =
            compquality_without_estimating_samplingbias(3, 30.0f, 1.0f, c.runs, kChis, -1.0f, c.verbose);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.lines);
        if (c.runs == 0) {
            EXPECT_TRUE(std::isnan(p));
        } else {
            EXPECT_EQ(p, 1.0f);
        }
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
        EXPECT_EQ(tabs, 2 * c.runs);
    }
}

TEST(CompqualitySamplingbias, ReplaysTheDrawsAndCountsStrictExceedance) {
    // Per run: 3(n - 1) uniform draws for the tree, 10000 - n for the
    // enlargement, then n Poisson counts, class 1 first; the statistic
    // compares them with the sampling-bias spectrum, computed once.
    const int n = 4;
    const int runs = 5;
    const float theta = 25.0f;
    const float rho = 2.0f;
    std::vector<float> B(n), L(n), A(n), D(n);
    comp_fnotlost(n, B.data(), rho, 10000);
    comp_flost(n, L.data(), B.data());
    theoGfs_core(A.data(), n, theta, rho, 0.0f);
    comp_gfs_bias(n, D.data(), A.data(), L.data(), B.data(), theta, rho, 0.0f);

    std::vector<float> chis;
    std::string chis_text;
    std::string counts_text;
    gsl_rng* end_state = nullptr;
    {
        SeededRng rng(23);
        for (int run = 0; run < runs; ++run) {
            std::vector<Node> pool = make_pool(n);
            std::vector<Node*> work(n);
            maketree(pool.data(), work.data(), n);
            enlargebranches(pool.data(), n, generate_random_enlargementsize(n, 10000));
            std::vector<float> S(n), Y(n);
            rootTree(&pool[0], nullptr);
            unprob(&pool[0]);
            computeprobsall(pool.data(), n, rho);
            rootTree(&pool[0], nullptr);
            treegfs(pool.data(), n, S.data(), rho);
            for (int k = 0; k < n; ++k) {
                Y[k] = static_cast<float>(gsl_ran_poisson(r, static_cast<double>((S[k] * theta) / rho)));
            }
            const float chi = comp_chissquare(Y.data(), D.data(), n);
            chis.push_back(chi);
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.2f\t", static_cast<double>(chi));
            chis_text += buf;
            for (int k = 0; k < n; ++k) {
                std::snprintf(buf, sizeof buf, k < n - 1 ? "%.1f\t" : "%.1f\n", static_cast<double>(Y[k]));
                counts_text += buf;
            }
        }
        end_state = gsl_rng_clone(r);
    }
    // A tie with run 1's statistic does not count.
    const float chi_obs = chis[1];
    int above = 0;
    for (float c : chis) above += c > chi_obs;

    TempWorkDir dir;
    SeededRng rng(23);
    testing::internal::CaptureStdout();
    const float p = compquality_without_estimating_samplingbias(n, theta, rho, runs, kChis, chi_obs, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "0\n1\n2\n3\n4\n");
    EXPECT_EQ(p, static_cast<float>(above) / static_cast<float>(runs));
    EXPECT_LT(above, runs);
    EXPECT_EQ(read_file(kChis), chis_text);
    EXPECT_EQ(read_file(kCounts), counts_text);
    EXPECT_TRUE(same_state(r, end_state));
    gsl_rng_free(end_state);
}

TEST(CompqualitySamplingbias, RunsWithoutNonCoreGenesPrintTheRescaledWarnings) {
    // theta so small that no run draws a gene: the rescaled statistic reports
    // the zero gene number and the zero denominators of classes 1 and 2.
    TempWorkDir dir;
    SeededRng rng(4);
    testing::internal::CaptureStdout();
    compquality_without_estimating_samplingbias(3, 1e-7f, 1.0f, 2, kChis, 0.0f, 1);
    const std::string warnings =
        "WARNING: number of genes is zero"
        "WARNING: zero in denominator at j = 0 \n"
        "WARNING: zero in denominator at j = 1 \n";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), warnings + "0\n" + warnings + "1\n");
    EXPECT_EQ(read_file(kCounts), "0.0\t0.0\t0.0\n0.0\t0.0\t0.0\n");
}

TEST(CompqualitySamplingbias, InfiniteMeansSkipTheTest) {
    TempWorkDir dir;
    SeededRng rng(5);
    gsl_rng* before = gsl_rng_clone(r);
    testing::internal::CaptureStdout();
    const float p = compquality_without_estimating_samplingbias(3, 10.0f, 0.0f, 20, kChis, 1.0f, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: expected gene counts are not finite - the simulation test is skipped\n");
    EXPECT_TRUE(std::isnan(p));
    EXPECT_TRUE(fs::exists(kChis));
    EXPECT_EQ(read_file(kChis), "");
    EXPECT_EQ(read_file(kCounts), "");
    EXPECT_TRUE(same_state(r, before));
    gsl_rng_free(before);
}

TEST(CompqualitySamplingbias, MissingSimsDirectoryIsReportedAndTheTestRuns) {
    TempWorkDir dir(false);
    SeededRng rng(9);
    testing::internal::CaptureStdout();
    const float p = compquality_without_estimating_samplingbias(3, 30.0f, 1.0f, 3, kChis, -1.0f, 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "WARNING: cannot write sims/chis_samplingbias.sim - simulated values are not saved\n"
              "WARNING: cannot write sims/GFS_samplingbias.sim - simulated values are not saved\n"
              "0\n1\n2\n");
    EXPECT_EQ(p, 1.0f);
    EXPECT_FALSE(fs::exists("sims"));
}

}  // namespace

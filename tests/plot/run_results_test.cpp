// tests/plot/run_results_test.cpp -- the readers of a run's files and the
// gathering of its neutrality test, on small files written by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "plot/run_results.h"
#include "plot_test_support.h"

namespace {

// Sets the modification time of path to `seconds` before now.
void age(const std::string& path, int seconds) {
    struct timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    t[1] = t[0];
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

}  // namespace

TEST(RunResults, ParameterFileGoodAndBad) {
    struct Case {
        const char* text;
        ReadStatus status;
        float theta, rho, core;
    } cases[] = {
        // What the example run writes; theta and rho come back as the same floats.
        {"1222.7949218750\t1.5414063931\t1501.84\n", ReadStatus::kOk, 1222.794921875f, 1.5414063931f,
         1501.84f},
        {"0.1000000015\t0.2500000000\t12.35", ReadStatus::kOk, 0.1f, 0.25f, 12.35f},
        {"  2 0.5\n100\n\n", ReadStatus::kOk, 2.0f, 0.5f, 100.0f},
        {"", ReadStatus::kBad, 0, 0, 0},
        {"1222.79\t1.54\n", ReadStatus::kBad, 0, 0, 0},
        {"1 2 3 4", ReadStatus::kBad, 0, 0, 0},
        {"1222.79\tabc\t3", ReadStatus::kBad, 0, 0, 0},
        {"1222.79x\t1.5\t3", ReadStatus::kBad, 0, 0, 0},
    };
    TempDir dir;
    const std::string path = dir.file("params.txt");
    for (const Case& c : cases) {
        write_file(path, c.text);
        RunParameters p;
        std::string why;
        EXPECT_EQ(read_parameter_file(path.c_str(), &p, &why), c.status) << c.text;
        if (c.status == ReadStatus::kOk) {
            EXPECT_EQ(p.theta, c.theta) << c.text;
            EXPECT_EQ(p.rho, c.rho) << c.text;
            EXPECT_EQ(p.core, c.core) << c.text;
        } else {
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
    RunParameters p;
    std::string why;
    EXPECT_EQ(read_parameter_file(dir.file("absent.txt").c_str(), &p, &why), ReadStatus::kMissing);
    EXPECT_EQ(read_parameter_file(dir.path().c_str(), &p, &why), ReadStatus::kMissing);  // a directory

    // A run with impossible parameters writes nan; that is still a parameter file.
    write_file(path, "nan\t-nan\t0.00\n");
    ASSERT_EQ(read_parameter_file(path.c_str(), &p, &why), ReadStatus::kOk);
    EXPECT_TRUE(std::isnan(p.theta) && std::isnan(p.rho));
}

TEST(RunResults, ChisFileKeepsNonFiniteValuesForThePvalue) {
    TempDir dir;
    const std::string path = dir.file("chis.sim");
    ChiValues chis;
    std::string why;

    write_file(path, "366.46\t1546.97\tnan\t-nan\tinf\t12.50\t");
    ASSERT_EQ(read_chis_file(path.c_str(), &chis, &why), ReadStatus::kOk);
    ASSERT_EQ(chis.values.size(), 6u);
    EXPECT_EQ(chis.values[0], 366.46f);
    EXPECT_EQ(count_finite(chis), 3);
    // Above 100: 366.46, 1546.97 and inf, out of all six as the run divides.
    EXPECT_EQ(share_above(chis, 100.0f), 3.0f / 6.0f);

    write_file(path, "");
    ASSERT_EQ(read_chis_file(path.c_str(), &chis, &why), ReadStatus::kOk);
    EXPECT_TRUE(chis.values.empty());
    EXPECT_TRUE(std::isnan(share_above(chis, 1.0f)));

    write_file(path, "1.5\t2.5\tWARNING:\t3\t");
    EXPECT_EQ(read_chis_file(path.c_str(), &chis, &why), ReadStatus::kBad);
    EXPECT_EQ(why, "value 3 (\"WARNING:\") is not a number");
    EXPECT_EQ(read_chis_file(dir.file("none.sim").c_str(), &chis, &why), ReadStatus::kMissing);
}

TEST(RunResults, PvalueFile) {
    struct Case {
        const char* text;
        ReadStatus status;
        float value;
    } cases[] = {
        {"0.47\n", ReadStatus::kOk, 0.47f}, {"1.00\n", ReadStatus::kOk, 1.0f},
        {"0.00", ReadStatus::kOk, 0.0f},    {"nan\n", ReadStatus::kBad, 0},
        {"1.5\n", ReadStatus::kBad, 0},     {"0.4 0.5", ReadStatus::kBad, 0},
        {"", ReadStatus::kBad, 0},
    };
    TempDir dir;
    const std::string path = dir.file("p.txt");
    for (const Case& c : cases) {
        write_file(path, c.text);
        float v = -1.0f;
        EXPECT_EQ(read_pvalue_file(path.c_str(), &v), c.status) << c.text;
        if (c.status == ReadStatus::kOk) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

// A working directory as runs leave it: parameter file, p-value file and
// sims/chis.sim with ten values of which 4 lie above the observed 50.
class CollectTest : public testing::Test {
protected:
    void SetUp() override {
        // In the order a run writes them: the p-value file after the parameter file.
        write_file(dir.file("sims/chis.sim"), "10\t20\t30\t40\t45\t55\t60\t70\t80\t49.99\t");
        write_file(dir.file(kParameterFileName), "1.0\t1.0\t0.00\n");
        write_file(dir.file(kPvalueFileName), "0.40\n");
    }
    // Replaces sims/chis.sim with one as old as a finished run leaves it.
    void write_chis(const std::string& text) {
        write_file(dir.file("sims/chis.sim"), text);
        age(dir.file("sims/chis.sim"), 30);
    }
    TestResults collect(float chi = 50.0f) {
        TestResults t;
        std::string why;
        EXPECT_EQ(collect_test_results(dir.path(), chi, &t, &why), ReadStatus::kOk) << why;
        return t;
    }
    TempDir dir;
};

TEST_F(CollectTest, ThreeDecimalsWhenTheFileAgrees) {
    const TestResults t = collect();
    EXPECT_TRUE(t.has_test);
    EXPECT_EQ(t.pvalue, 0.4f);
    EXPECT_EQ(t.pvalue_decimals, 3);
    EXPECT_TRUE(t.notes.empty());
}

TEST_F(CollectTest, TheFileWinsWhenItDisagrees) {
    write_file(dir.file(kPvalueFileName), "0.70\n");
    const TestResults t = collect();
    EXPECT_EQ(t.pvalue, 0.7f);
    EXPECT_EQ(t.pvalue_decimals, 2);
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_EQ(
        t.notes[0],
        "NOTE: tavrigen_pvalue.txt gives p = 0.70, but 0.400 of the values in sims/chis.sim lie above the "
        "observed chi-square; the file's value is shown");
}

TEST_F(CollectTest, WithoutPvalueFileTheShareIsComputed) {
    std::remove(dir.file(kPvalueFileName).c_str());
    const TestResults t = collect(45.0f);
    EXPECT_TRUE(t.has_test);
    EXPECT_EQ(t.pvalue, 0.5f);
}

TEST_F(CollectTest, NonFiniteValuesAreCountedInANote) {
    write_chis("10\tnan\t60\t70\t80\tinf\t");
    std::remove(dir.file(kPvalueFileName).c_str());
    const TestResults t = collect();
    EXPECT_EQ(t.pvalue, 4.0f / 6.0f);
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_EQ(
        t.notes[0],
        "NOTE: 2 of the 6 simulated chi-square values are not finite and are left out of the histogram");
}

TEST_F(CollectTest, NoTestWhenChisIsMissingOrEmpty) {
    for (bool empty : {true, false}) {
        if (empty) {
            write_chis("");
        } else {
            std::remove(dir.file("sims/chis.sim").c_str());
        }
        const TestResults t = collect();
        EXPECT_FALSE(t.has_test);
        EXPECT_EQ(t.no_test_reason, "sims/chis.sim is missing or empty");
        ASSERT_EQ(t.notes.size(), 1u);
        EXPECT_EQ(
            t.notes[0],
            "NOTE: no neutrality test in this run (sims/chis.sim is missing or empty); only the spectra "
            "are drawn");
    }
}

TEST_F(CollectTest, AnOlderPvalueFileMeansTheLastRunHadNoTest) {
    // A run with -n after a full run rewrites only the parameter file.
    age(dir.file(kPvalueFileName), 60);
    age(dir.file("sims/chis.sim"), 61);
    const TestResults t = collect();
    EXPECT_FALSE(t.has_test);
    EXPECT_EQ(t.no_test_reason, "sims/ and the p-value file are from an earlier run");
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_NE(t.notes[0].find("the last run had no neutrality test"), std::string::npos);
}

TEST_F(CollectTest, ANewerChisFileIsFromARunThatDidNotFinish) {
    // An interrupted run empties and refills sims/ but writes no result files.
    age(dir.file(kParameterFileName), 60);
    age(dir.file(kPvalueFileName), 59);
    const TestResults t = collect();
    EXPECT_FALSE(t.has_test);
    EXPECT_EQ(t.no_test_reason, "sims/chis.sim is from a later run that did not finish");
}

TEST_F(CollectTest, AChisFileOfOtherTextIsAnError) {
    write_chis("10\t20\tabc\t");
    TestResults t;
    std::string why;
    EXPECT_EQ(collect_test_results(dir.path(), 50.0f, &t, &why), ReadStatus::kBad);
    EXPECT_EQ(why, "value 3 (\"abc\") is not a number");
}

// tests/plot/run_results_test.cpp -- the readers of a run's files and the
// gathering of its neutrality and sampling-bias tests, on small files written
// by hand.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "io/sha256.h"
#include "plot/run_results.h"
#include "plot_test_support.h"

namespace {

// Sets the modification time of path to `seconds` before now.
void age(const std::string& path, int seconds) {
    struct timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    // The clock is read at each call, so two files aged by the same number of seconds in turn
    // still come out in the order of the calls, the second no older than the first.
    t[0].tv_sec -= seconds;
    // utimensat takes the access time first and the modification time second; both get the same
    // value here.
    t[1] = t[0];
    // A failed ASSERT in a void helper returns from the helper alone, so the calling test is
    // marked as failed but runs on with the file's old time.
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), t, 0), 0);
}

}  // namespace

// A parameter file must hold exactly three numbers, split by any white space, with or without a
// newline at the end. Three or fewer characters of difference matter: "1222.79x" is refused
// because the whole field must be a number, and both two and four fields are refused.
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
        // write_file truncates, so one path serves the cases in turn and nothing of a longer
        // earlier text is left behind.
        write_file(path, c.text);
        RunParameters p;
        std::string why;
        EXPECT_EQ(read_parameter_file(path.c_str(), &p, &why), c.status) << c.text;
        if (c.status == ReadStatus::kOk) {
            // The floats are compared exactly, not within a tolerance: the ten decimals in the
            // file are enough to bring back the same float, as 0.1000000015 does for 0.1f.
            EXPECT_EQ(p.theta, c.theta) << c.text;
            EXPECT_EQ(p.rho, c.rho) << c.text;
            EXPECT_EQ(p.core, c.core) << c.text;
        } else {
            // A refused file must come with a reason, since the callers build their notes and
            // errors from it.
            EXPECT_FALSE(why.empty()) << c.text;
        }
    }
    RunParameters p;
    std::string why;
    // A file that is not there is told apart from one with bad contents, so a caller can treat a
    // test that was not run differently from a damaged file.
    EXPECT_EQ(read_parameter_file(dir.file("absent.txt").c_str(), &p, &why), ReadStatus::kMissing);
    EXPECT_EQ(read_parameter_file(dir.path().c_str(), &p, &why), ReadStatus::kMissing);  // a directory

    // A run with impossible parameters writes nan; that is still a parameter file.
    write_file(path, "nan\t-nan\t0.00\n");
    ASSERT_EQ(read_parameter_file(path.c_str(), &p, &why), ReadStatus::kOk);
    // NaN compares unequal to itself, so EXPECT_EQ could not check these values.
    EXPECT_TRUE(std::isnan(p.theta) && std::isnan(p.rho));
}

TEST(RunResults, ChisFileKeepsNonFiniteValuesForThePvalue) {
    TempDir dir;
    const std::string path = dir.file("chis.sim");
    ChiValues chis;
    std::string why;

    // The text ends in a tab, as the simulated values are each followed by one; the tab must not
    // count as the start of a seventh, empty value.
    write_file(path, "366.46\t1546.97\tnan\t-nan\tinf\t12.50\t");
    ASSERT_EQ(read_chis_file(path.c_str(), &chis, &why), ReadStatus::kOk);
    ASSERT_EQ(chis.values.size(), 6u);
    EXPECT_EQ(chis.values[0], 366.46f);
    // The finite ones are 366.46, 1546.97 and 12.50; both signs of nan and the inf stay in values
    // but are not counted here.
    EXPECT_EQ(count_finite(chis), 3);
    // Above 100: 366.46, 1546.97 and inf, out of all six as the run divides.
    EXPECT_EQ(share_above(chis, 100.0f), 3.0f / 6.0f);

    write_file(path, "");
    // An empty file is read as zero values, not as a bad file. The read goes into the chis of the
    // read before, so it must also drop the six values held there.
    ASSERT_EQ(read_chis_file(path.c_str(), &chis, &why), ReadStatus::kOk);
    EXPECT_TRUE(chis.values.empty());
    // With no values the share would be 0 / 0, and NaN keeps that apart from a true share of zero.
    EXPECT_TRUE(std::isnan(share_above(chis, 1.0f)));

    write_file(path, "1.5\t2.5\tWARNING:\t3\t");
    EXPECT_EQ(read_chis_file(path.c_str(), &chis, &why), ReadStatus::kBad);
    // The reason counts values from 1, so the third field is named as value 3, with its text
    // quoted.
    EXPECT_EQ(why, "value 3 (\"WARNING:\") is not a number");
    EXPECT_EQ(read_chis_file(dir.file("none.sim").c_str(), &chis, &why), ReadStatus::kMissing);
}

// A p-value file holds one number from 0 to 1, both ends included. Unlike the parameter file, it
// may not hold nan.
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
        // The start value lies outside the range of a p-value, so a reader that reports success
        // without setting v fails the comparison below.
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
    // gtest makes a new fixture object for each test, so each one starts with its own directory
    // and these three files, whatever an earlier test removed or aged.
    void SetUp() override {
        // In the order a run writes them: the p-value file after the parameter file.
        write_file(dir.file("sims/chis.sim"), "10\t20\t30\t40\t45\t55\t60\t70\t80\t49.99\t");
        write_file(dir.file(kParameterFileName), "1.0\t1.0\t0.00\n");
        write_file(dir.file(kPvalueFileName), "0.40\n");
    }
    // Replaces sims/chis.sim with one as old as a finished run leaves it.
    void write_chis(const std::string& text) {
        write_file(dir.file("sims/chis.sim"), text);
        // Without this the new file would be newer than the parameter file, which is the sign of a
        // later run that did not finish, and the tests would get that result instead of their own.
        age(dir.file("sims/chis.sim"), 30);
    }
    TestResults collect(float chi = 50.0f) {
        TestResults t;
        std::string why;
        // A missing or empty chis.sim also gives kOk, with has_test false; only unreadable
        // contents give an error, so the test for that calls collect_test_results itself.
        EXPECT_EQ(collect_test_results(dir.path(), chi, &t, &why), ReadStatus::kOk) << why;
        return t;
    }
    TempDir dir;
};

// Of the ten values 55, 60, 70 and 80 lie above 50, while 49.99 does not: 4 / 10 = 0.400. That
// agrees with the 0.40 in the file, so the share may be shown with a third decimal that the file
// lacks.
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
    // The value comes from the file, which has two decimals, so no third one is claimed.
    EXPECT_EQ(t.pvalue_decimals, 2);
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_EQ(
        t.notes[0],
        "NOTE: tavrigen_pvalue.txt gives p = 0.70, but 0.400 of the values in sims/chis.sim lie above the "
        "observed chi-square; the file's value is shown");
}

// Only values strictly above the observed one count. For 45 these are 49.99, 55, 60, 70 and 80, so
// the share is 5 / 10; counting the equal 45 as well would give 0.6.
TEST_F(CollectTest, WithoutPvalueFileTheShareIsComputed) {
    std::remove(dir.file(kPvalueFileName).c_str());
    const TestResults t = collect(45.0f);
    EXPECT_TRUE(t.has_test);
    EXPECT_EQ(t.pvalue, 0.5f);
}

TEST_F(CollectTest, NonFiniteValuesAreCountedInANote) {
    write_chis("10\tnan\t60\t70\t80\tinf\t");
    // The file's 0.40 would disagree with the share of these values and add a second note, so it
    // is removed.
    std::remove(dir.file(kPvalueFileName).c_str());
    const TestResults t = collect();
    // 60, 70, 80 and inf lie above 50. The nan is not above anything but still counts in the
    // divisor, hence 4 of 6 and not 4 of 5.
    EXPECT_EQ(t.pvalue, 4.0f / 6.0f);
    ASSERT_EQ(t.notes.size(), 1u);
    EXPECT_EQ(
        t.notes[0],
        "NOTE: 2 of the 6 simulated chi-square values are not finite and are left out of the histogram");
}

// The p-value file of SetUp is still there in both rounds; its 0.40 alone is not enough to report
// a test without simulated values.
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
    // One second older than the p-value file, so the two keep the order of one finished run and
    // only the parameter file, left at its fresh time, is newer.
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
    // One second after the parameter file, as a finished run leaves it, so that chis.sim is the
    // only file out of order.
    age(dir.file(kPvalueFileName), 59);
    const TestResults t = collect();
    EXPECT_FALSE(t.has_test);
    EXPECT_EQ(t.no_test_reason, "sims/chis.sim is from a later run that did not finish");
}

TEST_F(CollectTest, AChisFileOfOtherTextIsAnError) {
    write_chis("10\t20\tabc\t");
    TestResults t;
    std::string why;
    // Called directly because collect() expects kOk. write_chis has aged the file, so it is the
    // text and not the time that is refused.
    EXPECT_EQ(collect_test_results(dir.path(), 50.0f, &t, &why), ReadStatus::kBad);
    EXPECT_EQ(why, "value 3 (\"abc\") is not a number");
}

// The file holds six fields, the last a run count. The count must be a whole number, not negative
// and within the range of an int: -1, 5.5 and 99999999999 are refused. The p-value may be nan
// here, though a p-value file with nan is refused.
TEST(RunResults, SamplingBiasFileGoodAndBad) {
    struct Case {
        const char* text;
        ReadStatus status;
        float theta, rho, core, chi, p;
        int runs;
    } cases[] = {
        // What the example run with -s -q 50 writes.
        {"1005.8339843750\t1.2679141760\t1501.84\t1704.09\t0.04000\t50\n", ReadStatus::kOk, 1005.833984375f,
         1.2679141760f, 1501.84f, 1704.09f, 0.04f, 50},
        // A test that did not run to its end has no p-value.
        {"2.0\t0.5\t3.00\t12.50\tnan\t100\n", ReadStatus::kOk, 2.0f, 0.5f, 3.0f, 12.5f, NAN, 100},
        {"", ReadStatus::kBad, 0, 0, 0, 0, 0, 0},
        {"1\t2\t3\t4\t0.5\n", ReadStatus::kBad, 0, 0, 0, 0, 0, 0},
        {"1\t2\t3\t4\tp\t50\n", ReadStatus::kBad, 0, 0, 0, 0, 0, 0},
        {"1\t2\t3\t4\t0.5\t-1\n", ReadStatus::kBad, 0, 0, 0, 0, 0, 0},
        {"1\t2\t3\t4\t0.5\t5.5\n", ReadStatus::kBad, 0, 0, 0, 0, 0, 0},
        {"1\t2\t3\t4\t0.5\t99999999999\n", ReadStatus::kBad, 0, 0, 0, 0, 0, 0},
    };
    TempDir dir;
    const std::string path = dir.file("bias.txt");
    for (const Case& c : cases) {
        write_file(path, c.text);
        SamplingBiasParameters b;
        std::string why;
        EXPECT_EQ(read_samplingbias_file(path.c_str(), &b, &why), c.status) << c.text;
        if (c.status != ReadStatus::kOk) {
            EXPECT_FALSE(why.empty()) << c.text;
            // After a failed read the fields of b are not checked, as the case gives no values for
            // them.
            continue;
        }
        EXPECT_EQ(b.theta, c.theta) << c.text;
        EXPECT_EQ(b.rho, c.rho) << c.text;
        EXPECT_EQ(b.core, c.core) << c.text;
        EXPECT_EQ(b.chi, c.chi) << c.text;
        // A NaN expected in the case must be matched by isnan, since == is false for it.
        EXPECT_TRUE(b.pvalue == c.p || (std::isnan(b.pvalue) && std::isnan(c.p))) << c.text;
        EXPECT_EQ(b.runs, c.runs) << c.text;
    }
    SamplingBiasParameters b;
    std::string why;
    EXPECT_EQ(read_samplingbias_file(dir.file("absent.txt").c_str(), &b, &why), ReadStatus::kMissing);
}

namespace {

// The fields fit kBiasChis: 10 runs for its ten values, and 0.4 for the four of them above the
// chi-square of 50.
const char kBiasText[] = "2.0\t0.5\t3.00\t50.00\t0.40000\t10\n";
const char kBiasChis[] = "10\t20\t30\t40\t45\t55\t60\t70\t80\t49.99\t";

// A working directory of a run with -s, files in the order the run writes them: the
// simulations first, then the parameter file, then the sampling-bias file.
void write_bias_run(const TempDir& dir) {
    write_file(dir.file(kBiasChisFileName), kBiasChis);
    // Ten seconds older than the two result files, so the gap does not rest on how fine the file
    // system's times are.
    age(dir.file(kBiasChisFileName), 30);
    write_file(dir.file(kParameterFileName), "1.0\t1.0\t0.00\n");
    age(dir.file(kParameterFileName), 20);
    write_file(dir.file(kSamplingBiasFileName), kBiasText);
    // The same age as the parameter file but taken from a later clock reading, so this file is not
    // the older of the two.
    age(dir.file(kSamplingBiasFileName), 20);
}

}  // namespace

// Passing nullptr for the record makes the reader judge by file times and by the number of values.
// Each case changes one complete run and expects at most one note.
TEST(SamplingBiasResults, WithoutARecordTheFilesMustFitTogetherInTime) {
    const std::string not_drawn = "; the sampling-bias test is not drawn";
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*change)(const TempDir&);
        bool drawn;
        std::string note;  // the one note, or "" for none
    } cases[] = {
        {"as the run left them", [](const TempDir&) {}, true, ""},
        {"no run with -s",
         [](const TempDir& d) {
             // With both files gone there is no trace of a run with -s, so the test is left out
             // without a note.
             std::remove(d.file(kSamplingBiasFileName).c_str());
             std::remove(d.file(kBiasChisFileName).c_str());
         },
         false, ""},
        {"a later run without -s", [](const TempDir& d) { age(d.file(kSamplingBiasFileName), 25); }, false,
         "NOTE: tavrigen_samplingbias.txt is older than tavrigen_estimatedparameters.txt: it is from an "
         "earlier run" +
             not_drawn},
        {"a later run that did not finish",
         [](const TempDir& d) { write_file(d.file(kBiasChisFileName), "1\t"); }, false,
         "NOTE: sims/chis_samplingbias.sim is newer than tavrigen_estimatedparameters.txt: it is from a "
         "later run that did not finish" +
             not_drawn},
        {"no simulations", [](const TempDir& d) { std::remove(d.file(kBiasChisFileName).c_str()); }, false,
         "NOTE: sims/chis_samplingbias.sim is missing" + not_drawn},
        {"simulations of another run",
         [](const TempDir& d) {
             write_file(d.file(kBiasChisFileName), "1\t2\t");
             // The age lets the file pass the check of times, so the count of 2 against 10 runs is
             // what refuses it. The unfinished run above also holds too few values, but its note
             // is about the time, which is checked first.
             age(d.file(kBiasChisFileName), 30);
         },
         false,
         "NOTE: sims/chis_samplingbias.sim holds 2 values, but tavrigen_samplingbias.txt names 10 runs: "
         "they are from different runs" +
             not_drawn},
        {"a stopped test: fewer values, no p-value",
         [](const TempDir& d) {
             // The nan p-value marks a test that stopped early, so 2 values for 10 runs are
             // accepted here, where the same two values beside a p-value of 0.4 are refused.
             write_file(d.file(kSamplingBiasFileName), "2.0\t0.5\t3.00\t50.00\tnan\t10\n");
             write_file(d.file(kBiasChisFileName), "1\t2\t");
             age(d.file(kBiasChisFileName), 30);
         },
         true, ""},
        {"non-finite values",
         [](const TempDir& d) {
             // The nan and the inf count toward the ten values, so the number still matches the
             // runs and only the histogram leaves them out.
             write_file(d.file(kBiasChisFileName), "10\tnan\t30\t40\t45\t55\t60\tinf\t80\t49.99\t");
             age(d.file(kBiasChisFileName), 30);
         },
         true,
         "NOTE: 2 of the 10 simulated sampling-bias chi-square values are not finite and are left out of the "
         "histogram"},
        {"a damaged sampling-bias file",
         [](const TempDir& d) { write_file(d.file(kSamplingBiasFileName), "2.0\t0.5\n"); }, false,
         "NOTE: tavrigen_samplingbias.txt does not hold the sampling-bias results (it holds 2 fields, not "
         "6)" +
             not_drawn},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_bias_run(dir);
        // The change comes after write_bias_run, which would otherwise write the files and their
        // times over again.
        c.change(dir);
        BiasTestResults b;
        collect_samplingbias_results(dir.path(), nullptr, &b);
        EXPECT_EQ(b.drawn, c.drawn) << c.name;
        // An empty string stands for no note, so one comparison covers both kinds of case; the
        // size check below catches a second note.
        const std::string notes = b.notes.empty() ? "" : b.notes[0];
        EXPECT_EQ(notes, c.note) << c.name;
        EXPECT_LE(b.notes.size(), 1u) << c.name;
    }
    TempDir dir;
    write_bias_run(dir);
    BiasTestResults b;
    // The unchanged run once more, to check that the contents of both files reach the results and
    // not only the drawn flag.
    collect_samplingbias_results(dir.path(), nullptr, &b);
    EXPECT_EQ(b.params.theta, 2.0f);
    EXPECT_EQ(b.params.runs, 10);
    EXPECT_EQ(b.chis.values.size(), 10u);
}

TEST(SamplingBiasResults, WithARecordOnlyTheRecordedFilesAreDrawn) {
    using tavrigen::RecordedFile;
    // The digests are taken from the same constants that write_bias_run writes, so these two
    // entries match the files on disk.
    const RecordedFile bias{kSamplingBiasFileName, tavrigen::sha256_hex(kBiasText)};
    const RecordedFile chis{kBiasChisFileName, tavrigen::sha256_hex(kBiasChis)};
    const std::string not_drawn = "; the sampling-bias test is not drawn";
    struct Case {
        const char* name;
        // What the record names also decides the note when the simulations are missing: not named
        // means the test made no runs, named means the file was removed afterwards.
        std::vector<RecordedFile> recorded;
        bool chis_there;
        bool drawn;
        std::string note;
    } cases[] = {
        {"both the run's", {bias, chis}, true, true, ""},
        // File times do not count: a record that names both vouches for them.
        {"a run without -s after one with it",
         {},
         true,
         false,
         "NOTE: tavrigen_samplingbias.txt and sims/chis_samplingbias.sim are not the last run's "
         "(tavrigen_inputs.txt)" +
             not_drawn},
        {"simulations of a later, stopped run",
         {bias, {kBiasChisFileName, "0000"}},
         true,
         false,
         "NOTE: sims/chis_samplingbias.sim is not the last run's (tavrigen_inputs.txt)" + not_drawn},
        {"a test that could not start",
         {bias},
         false,
         false,
         "NOTE: the last run's sampling-bias test made no simulated runs (sims/chis_samplingbias.sim is "
         "missing); it is not drawn"},
        {"simulations removed",
         {bias, chis},
         false,
         false,
         "NOTE: sims/chis_samplingbias.sim is missing" + not_drawn},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_bias_run(dir);
        // Times that would refuse the files without a record.
        age(dir.file(kSamplingBiasFileName), 100);
        // Only the simulations are removed; the sampling-bias file stays in place in each case,
        // even where the record does not name it.
        if (!c.chis_there) std::remove(dir.file(kBiasChisFileName).c_str());
        tavrigen::RunRecord record;
        record.files = c.recorded;
        BiasTestResults b;
        // The record is passed by address, which turns the check from file times to names and
        // digests.
        collect_samplingbias_results(dir.path(), &record, &b);
        EXPECT_EQ(b.drawn, c.drawn) << c.name;
        const std::string notes = b.notes.empty() ? "" : b.notes[0];
        EXPECT_EQ(notes, c.note) << c.name;
        EXPECT_LE(b.notes.size(), 1u) << c.name;
    }
    // No sampling-bias files at all, none recorded: nothing to tell.
    TempDir dir;
    // A record without files is not the same as nullptr: it says that the last run wrote no
    // sampling-bias files, which agrees with the empty directory.
    const tavrigen::RunRecord record;
    BiasTestResults b;
    collect_samplingbias_results(dir.path(), &record, &b);
    EXPECT_FALSE(b.drawn);
    EXPECT_TRUE(b.notes.empty());
}

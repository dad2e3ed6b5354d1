// tests/unit/combine_part_join_test.cpp -- part files written by the observer, read back and
// joined: the p-value counted as the whole test counts it, a stopped part ending the test, the
// parts that do not belong together refused by the field that differs, and hostile part files
// (bad run lines, a FIFO, a directory) refused before anything is used.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "combine/part_join.h"
#include "driver/part_file.h"

namespace {

using tavrigen::PartFile;
using tavrigen::PartHeader;
using tavrigen::PartOrigin;

const PartOrigin kOrigin{"1.0.0", "mt19937", 11, "aa", "bb", "2 -q 10"};

PartFile part(int first, int last, const std::vector<float>& chi, const char* end = "completed") {
    PartFile p;
    p.header = PartHeader{10, first, last, 2, 100.0f, 2.0f, 5.0f, kOrigin};
    p.end = end;
    for (size_t k = 0; k < chi.size(); ++k)
        p.runs.push_back({first + static_cast<int>(k), chi[k], "1.0\t2.0\n"});
    return p;
}

TEST(PartJoin, WrittenReadAndJoinedInAnyOrder) {
    // Written by the observer and read back, the statistics exactly (NaN and infinity too).
    const char* path = "part_join_test_part.txt";
    {
        tavrigen::PartFileObserver observer(path, PartHeader{10, 0, 4, 2, 100.0f, 2.0f, 5.0f, kOrigin});
        const float chi[4] = {5.0f, 5.000001f, NAN, INFINITY};
        const std::vector<float> counts = {7.0f, 0.0f};
        tavrigen::Diagnostics none;
        for (int r = 0; r < 4; ++r) ASSERT_TRUE(observer.on_run({r, chi[r], &counts, &none}));
        tavrigen::SimulationTestResult result;
        result.runs_done = 4;
        ASSERT_TRUE(observer.commit(result));
    }
    PartFile read;
    std::string error;
    ASSERT_TRUE(tavrigen::read_part_file(path, &read, &error)) << error;
    std::remove(path);
    EXPECT_EQ(read.header.theta, 100.0f);
    EXPECT_EQ(read.header.origin.seed, 11u);
    EXPECT_EQ(read.header.origin.options, "2 -q 10");
    ASSERT_EQ(read.runs.size(), 4u);
    EXPECT_EQ(read.runs[1].chi, 5.000001f);
    EXPECT_TRUE(std::isnan(read.runs[2].chi));
    EXPECT_EQ(read.runs[3].counts_line, "7.0\t0.0\n");

    // 4 of 10 runs exceed 5 (5.000001, inf, 6, 9; a tie and a NaN do not): 0.40.
    tavrigen::JoinedTest joined;
    ASSERT_TRUE(tavrigen::join_parts({read, part(7, 10, {9.0f, 1.0f, 2.0f}), part(4, 7, {6.0f, 5.0f, 0.0f})},
                                     {"a", "b", "c"}, &joined, &error))
        << error;
    EXPECT_EQ(joined.pvalue, "0.40\n");
    EXPECT_EQ(joined.result.status, tavrigen::TestStatus::kCompleted);
    EXPECT_EQ(joined.runs_made, 10);
    EXPECT_EQ(joined.chis, "5.00\t5.00\tnan\tinf\t6.00\t5.00\t0.00\t9.00\t1.00\t2.00\t");

    // A part stopped at a run too large to draw ends the test there: no p-value.
    ASSERT_TRUE(tavrigen::join_parts({part(0, 4, {9.0f}, "stopped"), part(4, 10, {1, 2, 3, 4, 5, 6})},
                                     {"a", "b"}, &joined, &error));
    EXPECT_EQ(joined.pvalue, "nan\n");
    EXPECT_EQ(joined.runs_made, 1);
}

TEST(PartJoin, GapsOverlapsAndOtherTestsRefused) {
    struct Case {
        std::vector<PartFile> parts;
        const char* message;
    };
    PartFile other = part(5, 10, {1, 2, 3, 4, 5});
    other.header.rho = 2.5f;
    PartFile seed = part(5, 10, {1, 2, 3, 4, 5});
    seed.header.origin.seed = 12;
    PartFile type = part(5, 10, {1, 2, 3, 4, 5});
    type.header.origin.generator = "ranlxd2";
    PartFile tree = part(5, 10, {1, 2, 3, 4, 5});
    tree.header.origin.tree = "cc";
    PartFile options = part(5, 10, {1, 2, 3, 4, 5});
    options.header.origin.options = "2 -q 10 -b";
    PartFile version = part(5, 10, {1, 2, 3, 4, 5});
    version.header.origin.version = "0.9.0";
    const std::vector<Case> cases = {
        {{part(0, 5, {1, 2, 3, 4, 5}), seed}, "p1 and p0 come from different tests: GSL_RNG_SEED differs"},
        {{part(0, 5, {1, 2, 3, 4, 5}), type}, "GSL_RNG_TYPE differs"},
        {{part(0, 5, {1, 2, 3, 4, 5}), tree}, "the tree file differs"},
        {{part(0, 5, {1, 2, 3, 4, 5}), options},
         "the options that shape the test differ: \"2 -q 10 -b\" and \"2 -q 10\""},
        {{part(0, 5, {1, 2, 3, 4, 5}), version}, "the version of tavrigen differs"},
        {{part(0, 4, {1, 2, 3, 4}), part(5, 10, {1, 2, 3, 4, 5})}, "runs 4 to 4 are in no part"},
        {{part(0, 6, {1, 2, 3, 4, 5, 6}), part(5, 10, {1, 2, 3, 4, 5})}, "runs 5 to 5 are in both p0 and p1"},
        {{part(1, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9})}, "runs 0 to 0 are in no part"},
        {{part(0, 5, {1, 2, 3, 4, 5})}, "runs 5 to 9 are in no part"},
        {{part(0, 5, {1, 2, 3, 4, 5}), other}, "p1 and p0 come from different tests: rho differs"},
    };
    for (const Case& c : cases) {
        tavrigen::JoinedTest joined;
        std::string error;
        EXPECT_FALSE(tavrigen::join_parts(c.parts, {"p0", "p1"}, &joined, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// A whole part file of 2 runs of n = 2 around the run lines given.
std::string part_text(const std::string& runs) {
    return "tavrigen part 2\nversion\t1.0.0\ngenerator\tmt19937\t11\ntree\taa\nspectrum\tbb\noptions\t2\n"
           "runs\t2\nrange\t0\t2\nn\t2\ntheta\t0x1.9p+6\nrho\t0x1p+1\nobserved\t0x1.4p+2\n" +
           runs + "end\tcompleted\t2\n";
}

TEST(PartJoin, HostilePartFilesRefusedLineByLine) {
    const std::string good = "0\t0x1p+0\t1.0\t2.0\n1\t0x1p+1\t3.0\t0.0\n";
    struct Case {
        std::string text;
        const char* message;  // "" for a part that reads
    };
    const std::vector<Case> cases = {
        {part_text(good), ""},
        {part_text("0\t0x1p+0\t1.0\tabc\n1\t0x1p+1\t3.0\t0.0\n"), ":13: run 0 does not hold 2 gene counts"},
        {part_text("0\t0x1p+0\t1.0\t\n1\t0x1p+1\t3.0\t0.0\n"), ":13: run 0 does not hold 2 gene counts"},
        {part_text("0\t0x1p+0\t1.0\n1\t0x1p+1\t3.0\t0.0\n"), ":13: run 0 does not hold 2 gene counts"},
        {part_text(std::string("0\t0x1p+0\t1.0\t2\0.0\n1\t0x1p+1\t3.0\t0.0\n", 34)), ":13: a NUL byte"},
        {part_text("0\t0x1p+0\t1.0\t2.0\r\n1\t0x1p+1\t3.0\t0.0\n"), ":13: a carriage return"},
        // The statistic as tavrigen writes it, not any text that reads as a number.
        {part_text("0\t1.0\t1.0\t2.0\n1\t0x1p+1\t3.0\t0.0\n"), ":13: expected run 0"},
        {part_text("0\t0x1p+0\t1.0\t2.0\n0\t0x1p+1\t3.0\t0.0\n"), ":14: expected run 1"},
        {part_text(good + "2\t0x1p+1\t3.0\t0.0\n"), ":15: more run lines than the range"},
        {part_text(good) + "more\n", ":16: text after the end line"},
        {part_text(good).substr(0, part_text(good).size() - 1), ":15: the last line is cut"},
        {"tavrigen part 1\nruns\t2\n", ":1: a part file of another version of tavrigen"},
        {"0\t1\n", ":1: not a part file of tavrigen --runs"},
    };
    const char* path = "part_join_test_hostile.txt";
    for (const Case& c : cases) {
        std::FILE* f = std::fopen(path, "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(c.text.data(), 1, c.text.size(), f);
        std::fclose(f);
        PartFile read;
        std::string error;
        const bool ok = tavrigen::read_part_file(path, &read, &error);
        if (c.message[0] == '\0') {
            EXPECT_TRUE(ok) << error;
        } else {
            EXPECT_FALSE(ok) << c.message;
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
    }
    std::remove(path);

    // No regular file: a FIFO (which must not block), a directory, a device.
    const char* fifo = "part_join_test_fifo";
    ASSERT_EQ(mkfifo(fifo, 0600), 0);
    for (const char* other : {fifo, ".", "/dev/zero"}) {
        PartFile read;
        std::string error;
        EXPECT_FALSE(tavrigen::read_part_file(other, &read, &error)) << other;
        EXPECT_NE(error.find("is not a regular file"), std::string::npos) << error;
    }
    unlink(fifo);
}

}  // namespace

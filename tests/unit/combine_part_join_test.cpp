// tests/unit/combine_part_join_test.cpp -- part files written by the observer, read back and
// joined: the p-value counted as the whole test counts it, a stopped part ending the test, and
// the parts that do not belong together refused.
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

PartFile part(int first, int last, const std::vector<float>& chi, const char* end = "completed") {
    PartFile p;
    p.header = PartHeader{10, first, last, 2, 100.0f, 2.0f, 5.0f};
    p.end = end;
    for (size_t k = 0; k < chi.size(); ++k)
        p.runs.push_back({first + static_cast<int>(k), chi[k], "1.0\t2.0\n"});
    return p;
}

TEST(PartJoin, WrittenReadAndJoinedInAnyOrder) {
    // Written by the observer and read back, the statistics exactly (NaN and infinity too).
    const char* path = "part_join_test_part.txt";
    {
        tavrigen::PartFileObserver observer(path, PartHeader{10, 0, 4, 2, 100.0f, 2.0f, 5.0f});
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
    const std::vector<Case> cases = {
        {{part(0, 4, {1, 2, 3, 4}), part(5, 10, {1, 2, 3, 4, 5})}, "runs 4 to 4 are in no part"},
        {{part(0, 6, {1, 2, 3, 4, 5, 6}), part(5, 10, {1, 2, 3, 4, 5})}, "runs 5 to 5 are in both p0 and p1"},
        {{part(1, 10, {1, 2, 3, 4, 5, 6, 7, 8, 9})}, "runs 0 to 0 are in no part"},
        {{part(0, 5, {1, 2, 3, 4, 5})}, "runs 5 to 9 are in no part"},
        {{part(0, 5, {1, 2, 3, 4, 5}), other}, "p1 and p0 come from different tests"},
    };
    for (const Case& c : cases) {
        tavrigen::JoinedTest joined;
        std::string error;
        EXPECT_FALSE(tavrigen::join_parts(c.parts, {"p0", "p1"}, &joined, &error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

}  // namespace

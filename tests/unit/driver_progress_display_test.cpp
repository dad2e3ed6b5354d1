// tests/unit/driver_progress_display_test.cpp -- the progress line of long tests, and that it is
// never drawn where standard error is no terminal.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/progress_display.h"

using namespace tavrigen;

TEST(ProgressDisplay, LineGivesRunsRateAndTimeLeft) {
    struct Case {
        long long done, runs;
        double seconds;
        std::string line;
    };
    // The rate is done / seconds and the time left is the remaining runs over that rate: 2500 / 2
    // = 1250 runs/s, and 7500 / 1250 = 6 s. Minutes are rounded before hours are split off: 719 /
    // 0.1 = 7190 s is 119.8 minutes, shown as 2 h 0 min and not 1 h 60 min.
    const Case cases[] = {
        {0, 10000, 0.0, "neutrality test: 0/10000 runs"},
        {10, 10000, 0.01, "neutrality test: 10/10000 runs"},  // too soon for a rate
        {2500, 10000, 2.0, "neutrality test: 2500/10000 runs, 1250 runs/s, about 6 s left"},
        {3, 1000, 2.0, "neutrality test: 3/1000 runs, 1.5 runs/s, about 11 min left"},
        {1, 100000, 10.0, "neutrality test: 1/100000 runs, 0.1 runs/s, about 277 h 47 min left"},
        {1, 720, 10.0, "neutrality test: 1/720 runs, 0.1 runs/s, about 2 h 0 min left"},  // 7190 s
        {10000, 10000, 8.0, "neutrality test: 10000/10000 runs, 1250 runs/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(progress_line("neutrality test", c.done, c.runs, c.seconds), c.line);
}

TEST(ProgressDisplay, DrawsNothingWhenTheStreamIsNoTerminal) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    {
        // The inner block destroys the display before the position is read, so output from its
        // destructor would be noticed too.
        ProgressDisplay display("neutrality test", 100, true, file);
        EXPECT_FALSE(display.drawing());
        for (long long done = 1; done <= 100; ++done) display.update(done);
    }
    // Writing would move the position of the fresh file, so 0 means that not a byte was drawn.
    EXPECT_EQ(std::ftell(file), 0L);
    std::fclose(file);
}

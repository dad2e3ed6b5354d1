// tests/plot/layout_test.cpp -- the figure's layout arithmetic: tick steps
// and labels, the class axis, the log-axis decades, the histogram bins and
// the choice of output format.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plot/figure.h"

TEST(Layout, NiceStepIsTheSmallestOneTwoFiveStepWithinTheTarget) {
    struct Case {
        double span;
        int target;
        double step;
    } cases[] = {
        {10.0, 5, 2.0}, {9.0, 5, 2.0},  {7.0, 6, 2.0},      {3500.0, 6, 1000.0}, {1.0, 10, 0.1},
        {0.3, 3, 0.1},  {19.0, 8, 5.0}, {92.0, 8, 20.0},    {1e5, 5, 2e4},       {0.0, 5, 1.0},
        {-3.0, 5, 1.0}, {NAN, 5, 1.0},  {INFINITY, 5, 1.0},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(nice_step(c.span, c.target), c.step, c.step * 1e-12) << c.span << " / " << c.target;
    }
}

TEST(Layout, TicksAreWholeMultiplesOfTheStepInsideTheRange) {
    EXPECT_EQ(ticks_between(-105.0, 7725.0, 1000.0),
              (std::vector<double>{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000}));
    EXPECT_EQ(ticks_between(0.25, 1.0, 0.25), (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
    // 3 * 0.1 lies a rounding above 0.3 and still counts as inside.
    const std::vector<double> t = ticks_between(0.0, 0.3, 0.1);
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(tick_label(t[3], 0.1), "0.3");
    EXPECT_TRUE(ticks_between(5.0, 1.0, 1.0).empty());
    EXPECT_TRUE(ticks_between(0.0, 1.0, 0.0).empty());
}

TEST(Layout, TickLabelsCarryTheDecimalsOfTheStep) {
    struct Case {
        double value, step;
        const char* label;
    } cases[] = {
        {0.5, 0.5, "0.5"}, {250.0, 50.0, "250"}, {0.25, 0.05, "0.25"},     {2e6, 1e6, "2e+06"},
        {-0.0, 1.0, "0"},  {1e-17, 0.1, "0.0"},  {7000.0, 1000.0, "7000"}, {-40.0, 20.0, "-40"},
    };
    for (const Case& c : cases) EXPECT_EQ(tick_label(c.value, c.step), c.label) << c.value;
}

TEST(Layout, ClassTicksStartAtOneAndKeepClearOfIt) {
    EXPECT_EQ(class_ticks(3), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(class_ticks(12).size(), 12u);
    EXPECT_EQ(class_ticks(20), (std::vector<int>{1, 5, 10, 15, 20}));
    EXPECT_EQ(class_ticks(93), (std::vector<int>{1, 20, 40, 60, 80}));
    // Step 2 for 15 classes: tick 2 would sit next to tick 1.
    EXPECT_EQ(class_ticks(15), (std::vector<int>{1, 4, 6, 8, 10, 12, 14}));
    EXPECT_EQ(class_ticks(100000).front(), 1);
    EXPECT_EQ(class_ticks(100000).back(), 100000);
}

TEST(Layout, DecadesCoverEveryDrawableValue) {
    // The example's extremes: observed 2 and 1504, curves down to 2.16.
    DecadeRange r = decade_range({{1224.0f, 2.0f, 1504.0f}, {1190.6f, 10.5f}, {1175.1f, 2.16f}}, 3);
    EXPECT_EQ(r.lo, 0);
    EXPECT_EQ(r.hi, 4);
    // A single exact power of ten still gets a decade of its own.
    r = decade_range({{1000.0f}}, 3);
    EXPECT_EQ(r.lo, 3);
    EXPECT_EQ(r.hi, 4);
    // A tiny expectation reaches no more than 3 decades below the observed.
    r = decade_range({{5.0f, 100.0f}, {1e-9f}}, 3);
    EXPECT_EQ(r.lo, -3);
    EXPECT_EQ(r.hi, 2);
    // Zeros, negatives and non-finite values are not drawn and do not count.
    r = decade_range({{0.0f, -4.0f, NAN}, {INFINITY}}, 3);
    EXPECT_EQ(r.lo, 0);
    EXPECT_EQ(r.hi, 1);
    r = decade_range({{0.0f, 50.0f}, {-1.0f, 0.02f}}, 3);
    EXPECT_EQ(r.lo, -2);
    EXPECT_EQ(r.hi, 2);
}

TEST(Layout, HistogramBinsSpanTheFiniteValues) {
    Histogram h = make_histogram({0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, 4);
    EXPECT_DOUBLE_EQ(h.lo, 0.0);
    EXPECT_DOUBLE_EQ(h.width, 1.0);
    EXPECT_EQ(h.counts, (std::vector<int>{1, 1, 1, 2}));  // the largest value joins the last bin
    EXPECT_EQ(h.max_count, 2);

    h = make_histogram({NAN, INFINITY, 5.0f, -INFINITY, 5.0f}, 2);
    EXPECT_DOUBLE_EQ(h.lo, 4.5);
    EXPECT_DOUBLE_EQ(h.width, 0.5);
    EXPECT_EQ(h.counts, (std::vector<int>{0, 2}));

    EXPECT_TRUE(make_histogram({NAN, INFINITY}, 40).counts.empty());
    EXPECT_TRUE(make_histogram({}, 40).counts.empty());
}

TEST(Layout, HistogramAxisTakesInTheObservedValueUnlessFarOut) {
    const Histogram h = make_histogram({0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, 4);  // bins span 0..4
    struct Case {
        float observed;
        double lo, hi;
        int beyond;
    } cases[] = {
        {2.0f, -0.12, 4.12, 0},   // inside the bins
        {8.0f, -0.24, 8.24, 0},   // one span above them: the range grows to show it
        {-2.0f, -2.18, 4.18, 0},  // below them
        {8.5f, -0.12, 4.12, 1},   // farther out: the bins keep the panel, an arrow points out
        {-4.5f, -0.12, 4.12, -1}, {NAN, -0.12, 4.12, 0},  // nothing to show
    };
    for (const Case& c : cases) {
        double lo, hi;
        int beyond = 7;
        histogram_axis(h, c.observed, &lo, &hi, &beyond);
        EXPECT_NEAR(lo, c.lo, 1e-12) << c.observed;
        EXPECT_NEAR(hi, c.hi, 1e-12) << c.observed;
        EXPECT_EQ(beyond, c.beyond) << c.observed;
    }
}

TEST(Layout, PngOnlyForAPngSuffixInAnyCase) {
    for (const char* yes : {"a.png", "fig.PNG", "x/y.Png", ".png"}) EXPECT_TRUE(wants_png(yes)) << yes;
    for (const char* no : {"png", "a.svg", "a.png.svg", "apng", "", "tavrigen_plot"}) {
        EXPECT_FALSE(wants_png(no)) << no;
    }
}

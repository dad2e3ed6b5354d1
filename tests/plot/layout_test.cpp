// tests/plot/layout_test.cpp -- the figure's layout arithmetic: tick steps
// and labels, the class axis, the log-axis decades, the histogram bins,
// the broken axis, the p-value text, the grid of panels and the choice of output format.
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

TEST(Layout, HistogramAxisTakesInTheObservedValueOrBreaksForIt) {
    const Histogram h = make_histogram({0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, 4);  // bins span 0..4
    // A broken axis keeps 0.80 of the width for the bins' -0.12..4.12 (4.24 wide) and 0.15 for
    // the observed value at that scale: 4.24 * 0.15 / 0.80 = 0.795 around it.
    struct Case {
        float observed;
        double lo, hi;
        int beyond;
        double far_lo, far_hi;
    } cases[] = {
        {2.0f, -0.12, 4.12, 0, 0.0, 0.0},            // inside the bins
        {8.0f, -0.24, 8.24, 0, 0.0, 0.0},            // one span above them: the range grows to show it
        {-2.0f, -2.18, 4.18, 0, 0.0, 0.0},           // below them
        {8.5f, -0.12, 4.12, 1, 8.1025, 8.8975},      // farther out: a part of its own beyond a break
        {-4.5f, -0.12, 4.12, -1, -4.8975, -4.1025},  // and below
        {NAN, -0.12, 4.12, 0, 0.0, 0.0},             // nothing to show
    };
    for (const Case& c : cases) {
        const HistogramAxis axis = histogram_axis(h, c.observed);
        EXPECT_NEAR(axis.lo, c.lo, 1e-12) << c.observed;
        EXPECT_NEAR(axis.hi, c.hi, 1e-12) << c.observed;
        EXPECT_EQ(axis.beyond, c.beyond) << c.observed;
        if (c.beyond != 0) {
            EXPECT_NEAR(axis.far_lo, c.far_lo, 1e-12) << c.observed;
            EXPECT_NEAR(axis.far_hi, c.far_hi, 1e-12) << c.observed;
            // The observed value stands in the middle of its part, the bins' ends at the break.
            const double far_middle = c.beyond > 0 ? 0.925 : 0.075;
            EXPECT_NEAR(axis_position(axis, c.observed), far_middle, 1e-12) << c.observed;
            EXPECT_NEAR(axis_position(axis, c.beyond > 0 ? c.hi : c.lo), c.beyond > 0 ? 0.80 : 0.20, 1e-12);
            EXPECT_TRUE(std::isnan(axis_position(axis, c.beyond > 0 ? 6.0 : -2.5))) << "in the break";
        } else {
            EXPECT_NEAR(axis_position(axis, c.lo), 0.0, 1e-12);
            EXPECT_NEAR(axis_position(axis, c.hi), 1.0, 1e-12);
        }
    }
}

TEST(Layout, FormatByTheSuffixInAnyCase) {
    struct Case {
        const char* path;
        FigureFormat format;
    } cases[] = {
        {"a.png", FigureFormat::kPng},
        {"fig.PNG", FigureFormat::kPng},
        {"x/y.Png", FigureFormat::kPng},
        {"a.svg", FigureFormat::kSvg},
        {"a.png.svg", FigureFormat::kSvg},
        {"f.pdf", FigureFormat::kPdf},
        {"F.PDF", FigureFormat::kPdf},
        {"png", FigureFormat::kUnknown},
        {"apng", FigureFormat::kUnknown},
        {"", FigureFormat::kUnknown},
        {"tavrigen_plot", FigureFormat::kUnknown},
        {"a.eps", FigureFormat::kUnknown},
        {"dir.png/fig", FigureFormat::kUnknown},
    };
    for (const Case& c : cases) EXPECT_EQ(figure_format(c.path), c.format) << c.path;
}

TEST(Layout, PValueOfNoWorseRunIsBelowOneOverTheRuns) {
    struct Case {
        float p;
        int decimals, runs;
        const char* text;
    } cases[] = {
        {0.0f, 3, 200, "below 1/200"},  {0.0f, 5, 10000, "below 1/10000"}, {0.005f, 3, 200, "0.005"},
        {0.0f, 2, 0, "0.00"},  // the p-value file's own value: no runs to bound it by
        {0.46499999f, 3, 200, "0.465"},
    };
    for (const Case& c : cases) EXPECT_EQ(pvalue_text(c.p, c.decimals, c.runs), c.text) << c.text;
}

TEST(Layout, PanelsStandInAGridOfTwoColumns) {
    struct Case {
        int tests;
        bool wide;
        int width, height;
        double spectrum_x1;
        std::vector<std::pair<double, double>> test_corners;  // x0, y0 of each test panel
    } cases[] = {
        // The spectrum and one test side by side: 1200 by 60 + 440.
        {1, false, 1200, 500, 565.0, {{685.0, 135.0}}},
        // A wide spectrum over the tests, two to a row.
        {1, true, 1200, 940, 1165.0, {{85.0, 575.0}}},
        {2, false, 1200, 940, 1165.0, {{85.0, 575.0}, {685.0, 575.0}}},
        {4, true, 1200, 1380, 1165.0, {{85.0, 575.0}, {685.0, 575.0}, {85.0, 1015.0}, {685.0, 1015.0}}},
    };
    for (const Case& c : cases) {
        const FigureLayout layout = figure_layout(c.tests, c.wide);
        EXPECT_EQ(layout.width, c.width) << c.tests;
        EXPECT_EQ(layout.height, c.height) << c.tests;
        EXPECT_EQ(layout.spectrum.x1, c.spectrum_x1) << c.tests;
        ASSERT_EQ(layout.tests.size(), c.test_corners.size()) << c.tests;
        for (size_t t = 0; t < layout.tests.size(); ++t) {
            EXPECT_EQ(layout.tests[t].x0, c.test_corners[t].first) << c.tests << " " << t;
            EXPECT_EQ(layout.tests[t].y0, c.test_corners[t].second) << c.tests << " " << t;
            EXPECT_LE(layout.tests[t].x1, layout.width);
            EXPECT_LE(layout.tests[t].y1 + 70.0, layout.height) << "room for the axis labels";
        }
    }
}

TEST(Layout, ALongTailPutsTheHistogramOnALogAxis) {
    // Ten values of 1 to 10 (median 6) and a largest one that decides.
    auto values = [](float largest) {
        std::vector<float> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        v.push_back(largest);
        return v;
    };
    struct Case {
        const char* what;
        std::vector<float> values;
        float observed;
        bool log;
    } cases[] = {
        {"largest 61 > 10 x median 6", values(61.0f), 3.0f, true},
        {"largest 60 is not", values(60.0f), 3.0f, false},
        {"non-finite values do not count",
         [&] {
             auto v = values(61.0f);
             v.push_back(NAN);
             v.push_back(INFINITY);
             return v;
         }(),
         NAN, true},
        {"a value of 0 has no logarithm",
         [&] {
             auto v = values(61.0f);
             v[0] = 0.0f;
             return v;
         }(),
         3.0f, false},
        {"nor an observed value of 0", values(61.0f), 0.0f, false},
        {"too few values", {1, 1, 1, 100}, 3.0f, false},
    };
    for (const Case& c : cases) EXPECT_EQ(long_tail(c.values, c.observed), c.log) << c.what;
}

TEST(Layout, LogTicksAreDecadesOrOneTwoFive) {
    struct Case {
        double lo, hi;
        std::vector<double> ticks;  // as powers of ten
    } cases[] = {
        {1.7, 4.2, {100, 1000, 10000}},
        {2.0, 3.0, {100, 1000}},
        {2.1, 3.5, {200, 500, 1000, 2000}},
    };
    for (const Case& c : cases) {
        const std::vector<double> ticks = log_ticks(c.lo, c.hi);
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.lo;
        for (size_t i = 0; i < ticks.size(); ++i)
            EXPECT_NEAR(std::pow(10.0, ticks[i]), c.ticks[i], 1e-9) << c.lo;
    }
}

// plot/figure.cpp -- the layout arithmetic of the figure and its drawing
// with cairo's SVG and PNG surfaces.
#include "plot/figure.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "plot/drawing.h"

// Rounds span / target up to 1, 2, 5 or 10 times a power of ten, so that a span holds no more than
// about target steps. A span of 37 with target 8 gives raw 4.625, power 1 and a step of 5; a span
// of 100 with target 6 gives 16.7 and a step of 20. A span that is zero, negative or not finite,
// or a target below 1, gives 1.0, so callers can divide by the result.
double nice_step(double span, int target) {
    if (!(span > 0.0) || !std::isfinite(span) || target < 1) return 1.0;
    const double raw = span / target;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    // log10 can land a hair off for exact powers of ten.
    if (power * 10.0 <= raw) power *= 10.0;
    if (power > raw) power /= 10.0;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        // The tolerance keeps a raw step that is a rounding error above 2 * power at 2, where a
        // strict comparison would jump to 5 and lose more than half the ticks.
        if (m * power >= raw * (1.0 - 1e-12)) return m * power;
    }
    return 10.0 * power;
}

// Returns the multiples of step from lo to hi, none for a step that is not positive or a range
// that is reversed or not finite. Each tick is an index times step, not a running sum, so rounding
// errors do not build up along the axis.
std::vector<double> ticks_between(double lo, double hi, double step) {
    std::vector<double> out;
    if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return out;
    // Without the slack a tick on the very end could be lost: 0.3 / 0.1 comes out just below 3 in
    // doubles and its floor would be 2. In return a tick may lie up to a thousandth of a step
    // outside the range.
    const double slack = step / 1000.0;
    const double first = std::ceil((lo - slack) / step);
    const double last = std::floor((hi + slack) / step);
    for (double i = first; i <= last; i += 1.0) out.push_back(i * step);
    return out;
}

std::string tick_label(double value, double step) {
    // A value that is zero but for rounding would otherwise print as "-0" or "-0.0".
    if (std::fabs(value) < step / 1000.0) value = 0.0;
    char buf[64];
    if (std::fabs(value) >= 1e6) {
        std::snprintf(buf, sizeof buf, "%g", value);
    } else {
        // As many decimals as the step needs to tell neighbouring ticks apart: step 0.05 has
        // -log10 of 1.3, so 2 decimals; step 0.1 has 1, so 1. The 1e-9 stops a logarithm a hair
        // above a whole number from adding a decimal.
        const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    }
    return buf;
}

// Up to 12 classes each gets a tick. Above that class 1 is ticked, then the multiples of a round
// step, so the labels are 1, 5, 10, ... and not 1, 6, 11, ...; n = 20 gives 19 / 8 = 2.4, step 5
// and the ticks 1, 5, 10, 15, 20.
std::vector<int> class_ticks(int n) {
    std::vector<int> out;
    if (n < 1) return out;
    if (n <= 12) {
        for (int k = 1; k <= n; ++k) out.push_back(k);
        return out;
    }
    const int step = static_cast<int>(std::max(1.0, nice_step(n - 1, 8)));
    out.push_back(1);
    for (int k = step; k <= n; k += step) {
        // Leaves out a multiple no further than half a step from class 1, whose label would crowd
        // it. For n = 13 the step is 2, so class 2 is dropped and the ticks are 1, 4, 6, 8, 10,
        // 12.
        if (2 * (k - 1) > step) out.push_back(k);
    }
    return out;
}

// Finds the whole decades that hold the positive finite values of all series. The first series has
// a special part: its smallest value limits how far down the range may go, so the order of the
// series matters to the caller.
DecadeRange decade_range(const std::vector<std::vector<float>>& series, int below) {
    double lo = HUGE_VAL, hi = -HUGE_VAL, first_lo = HUGE_VAL;
    for (size_t s = 0; s < series.size(); ++s) {
        for (float v : series[s]) {
            if (!(v > 0.0f) || !std::isfinite(v)) continue;
            const double l = std::log10(static_cast<double>(v));
            lo = std::min(lo, l);
            hi = std::max(hi, l);
            if (s == 0) first_lo = std::min(first_lo, l);
        }
    }
    DecadeRange r;
    // With no usable value lo is still above hi, and the default range is returned.
    if (!(lo <= hi)) return r;
    // The 1e-9 here and in the next line keeps a value that is a power of ten, but for rounding in
    // its logarithm, from opening a further empty decade.
    r.lo = static_cast<int>(std::floor(lo + 1e-9));
    r.hi = static_cast<int>(std::ceil(hi - 1e-9));
    // An expectation that falls to 1e-9 would flatten the rest of the plot. If the first series'
    // smallest value is 1 and below is 3, the range starts at decade -3 whatever the other series
    // hold.
    if (std::isfinite(first_lo)) r.lo = std::max(r.lo, static_cast<int>(std::floor(first_lo + 1e-9)) - below);
    // At least one decade: the panel's y scale divides by hi - lo.
    if (r.hi <= r.lo) r.hi = r.lo + 1;
    return r;
}

// Counts the finite values in equal bins from the smallest to the largest, the tallest count being
// kept in the same pass. Values that are not finite are skipped, and counts stays empty when there
// is nothing to count or bins is below 1; callers test for that.
Histogram make_histogram(const std::vector<float>& values, int bins) {
    Histogram h;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (float v : values) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, static_cast<double>(v));
        hi = std::max(hi, static_cast<double>(v));
    }
    if (!(lo <= hi) || bins < 1) return h;
    // Equal values would give bins of width zero and a division by it below. Widening by half on
    // each side puts them in the middle: all values 7 make a range of 6.5 to 7.5.
    if (hi == lo) {
        lo -= 0.5;
        hi += 0.5;
    }
    h.lo = lo;
    h.width = (hi - lo) / bins;
    h.counts.assign(static_cast<size_t>(bins), 0);
    for (float v : values) {
        if (!std::isfinite(v)) continue;
        int b = static_cast<int>(std::floor((static_cast<double>(v) - lo) / h.width));
        // The largest value falls on the upper edge, one bin past the end: with 5 bins from 0 to
        // 10, the value 10 gives index 5 and is counted in bin 4.
        b = std::min(std::max(b, 0), bins - 1);
        h.max_count = std::max(h.max_count, ++h.counts[static_cast<size_t>(b)]);
    }
    return h;
}

// Chooses the x range so that the observed value is on it without squeezing the histogram. Up to
// one histogram width away the axis is stretched to reach it; further off the axis is broken,
// beyond telling the side. For values from 10 to 30, an observed 40 stretches the axis to 40,
// while 60 lies past 30 + 20 and breaks it.
HistogramAxis histogram_axis(const Histogram& h, float observed) {
    HistogramAxis axis;
    axis.lo = h.lo;
    axis.hi = h.lo + h.width * static_cast<double>(h.counts.size());
    if (h.counts.empty()) axis.hi = axis.lo + 1.0;
    if (std::isfinite(observed)) {
        const double v = static_cast<double>(observed);
        const double span = axis.hi - axis.lo;
        if (v > axis.hi + span) {
            axis.beyond = 1;
        } else if (v < axis.lo - span) {
            axis.beyond = -1;
        } else {
            axis.lo = std::min(axis.lo, v);
            axis.hi = std::max(axis.hi, v);
        }
    }
    if (axis.hi <= axis.lo) axis.hi = axis.lo + 1.0;
    // Taken after any stretching, so an observed value at the very end also stands clear of the
    // frame.
    const double margin = 0.03 * (axis.hi - axis.lo);
    axis.lo -= margin;
    axis.hi += margin;
    if (axis.beyond != 0) {
        // The far part at the scale of the main one.
        const double half = 0.5 * (axis.hi - axis.lo) * (1.0 - kMainShare - kBreakShare) / kMainShare;
        // The observed value is the middle of the far part, so its line and tick never touch the
        // break or the frame.
        axis.far_lo = static_cast<double>(observed) - half;
        axis.far_hi = static_cast<double>(observed) + half;
    }
    return axis;
}

// Maps a value to its share of the panel's width, 0 at the left and 1 at the right. On an unbroken
// axis a value outside the range gives a share below 0 or above 1; on a broken one a value in
// neither part gives NaN, as there is no place for it.
double axis_position(const HistogramAxis& axis, double v) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (axis.beyond == 0) return (v - axis.lo) / (axis.hi - axis.lo);
    const double far_share = 1.0 - kMainShare - kBreakShare;
    // For an observed value below the histogram the far part comes first, so the main part starts
    // after it and the break.
    const double main_start = axis.beyond > 0 ? 0.0 : far_share + kBreakShare;
    const double far_start = axis.beyond > 0 ? kMainShare + kBreakShare : 0.0;
    if (v >= axis.lo && v <= axis.hi) return main_start + kMainShare * (v - axis.lo) / (axis.hi - axis.lo);
    if (v >= axis.far_lo && v <= axis.far_hi)
        return far_start + far_share * (v - axis.far_lo) / (axis.far_hi - axis.far_lo);
    return nan;
}

std::string pvalue_text(float p, int decimals, int runs) {
    // With no simulated run reaching the observed value, p is only known to be less than one run's
    // share: 0 out of 1000 runs reads "below 1/1000". Passing 0 for runs turns this wording off
    // and prints the zero with its decimals.
    if (p == 0.0f && runs > 0) return "below 1/" + std::to_string(runs);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(p));
    return buf;
}

// Tells whether a log x axis is needed and possible. A single finite value at or below zero rules
// it out, which is what lets draw_histogram_panel take logarithms without a check of its own.
bool long_tail(const std::vector<float>& values, float observed) {
    std::vector<float> finite;
    for (float v : values) {
        if (!std::isfinite(v)) continue;
        if (!(v > 0.0f)) return false;
        finite.push_back(v);
    }
    // With fewer than ten values the median says too little. An observed value that is not finite
    // does not rule out the log axis, since it is not drawn anyway.
    if (finite.size() < 10 || (std::isfinite(observed) && !(observed > 0.0f))) return false;
    std::sort(finite.begin(), finite.end());
    // For an even number of values this is the upper of the two middle ones. The values 1 to 9 and
    // 200 give finite[5] = 6, and 200 is above 60, so the tail is long.
    const double median = static_cast<double>(finite[finite.size() / 2]);
    return static_cast<double>(finite.back()) > 10.0 * median;
}

// lo and hi are logarithms to base ten, and so are the ticks returned; the caller raises ten to
// them for the labels. For 0.2 to 0.9 no power of ten lies inside, and the ticks are 0.301 and
// 0.699, labelled 2 and 5.
std::vector<double> log_ticks(double lo, double hi) {
    std::vector<double> decades, out;
    for (double e = std::ceil(lo - 1e-9); e <= hi + 1e-9; e += 1.0) decades.push_back(e);
    if (decades.size() >= 2) return decades;
    // Within less than two decades: 1, 2 and 5 times each power of ten.
    for (double e = std::floor(lo) - 1.0; e <= hi; e += 1.0) {
        for (double m : {1.0, 2.0, 5.0}) {
            const double t = e + std::log10(m);
            if (t >= lo - 1e-9 && t <= hi + 1e-9) out.push_back(t);
        }
    }
    return out;
}

FigureFormat figure_format(const std::string& path) {
    const size_t dot = path.rfind('.');
    // A dot followed by a slash belongs to a directory's name, as in "out.d/figure", and is no
    // suffix.
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return FigureFormat::kUnknown;
    std::string suffix = path.substr(dot + 1);
    // The cast to unsigned char is needed because std::tolower is undefined for a negative char,
    // which a byte of a non-ASCII name can be.
    for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (suffix == "pdf") return FigureFormat::kPdf;
    if (suffix == "svg") return FigureFormat::kSvg;
    if (suffix == "png") return FigureFormat::kPng;
    return FigureFormat::kUnknown;
}

// With one test and a short legend, spectrum and test share one row. Otherwise the spectrum takes
// the whole first row and the tests follow two to a row: 3 tests make 1 + 4 / 2 = 3 rows, the
// third test at the left of the last one.
FigureLayout figure_layout(int tests, bool wide_spectrum) {
    FigureLayout layout;
    // A figure without a test still needs a panel to say so.
    if (tests < 1) tests = 1;
    const bool side_by_side = tests == 1 && !wide_spectrum;
    const int rows = side_by_side ? 1 : 1 + (tests + 1) / 2;
    layout.width = 2 * kCellWidth;
    layout.height = kTitleBand + rows * kCellHeight;
    // The plotting area inside a cell: room for the panel's title, its legend or figures above,
    // the tick labels and the axis labels on the left and below.
    auto area = [](int column, int row, int columns) {
        const double left = column * kCellWidth;
        const double top = kTitleBand + row * kCellHeight;
        return PanelRect{left + 85.0, top + 75.0, left + columns * kCellWidth - 35.0, top + 370.0};
    };
    layout.spectrum = area(0, 0, side_by_side ? 1 : 2);
    for (int t = 0; t < tests; ++t)
        layout.tests.push_back(side_by_side ? area(1, 0, 1) : area(t % 2, 1 + t / 2, 1));
    return layout;
}

namespace {

using namespace plot_drawing;
using Rect = PanelRect;

const Colour kObserved = {0.10, 0.10, 0.10};
const Colour kCoalescent = {0.12, 0.42, 0.75};
const Colour kTree = {0.87, 0.40, 0.02};
const Colour kBars = {0.62, 0.72, 0.86};
const Colour kBarEdge = {0.35, 0.45, 0.62};
const Colour kBiased = {0.45, 0.18, 0.62};
const Colour kBiasBars = {0.80, 0.72, 0.88};
const Colour kBiasBarEdge = {0.50, 0.36, 0.62};
const Colour kTwoClasses = {0.08, 0.52, 0.30};
const Colour kGoodnessBars = {0.72, 0.86, 0.74};
const Colour kGoodnessBarEdge = {0.30, 0.55, 0.36};
const Colour kRatioBars = {0.95, 0.82, 0.62};
const Colour kRatioBarEdge = {0.66, 0.47, 0.18};

// "10" with the exponent raised and smaller, ending at x.
void power_of_ten(cairo_t* cr, double x, double y, int exponent, double size) {
    const std::string base = "10";
    const std::string sup = std::to_string(exponent);
    font(cr, size * 0.75);
    const double sup_w = text_width(cr, sup);
    font(cr, size);
    const double base_w = text_width(cr, base);
    text(cr, x - sup_w - base_w, y, base);
    font(cr, size * 0.75);
    text(cr, x - sup_w, y - size * 0.45, sup);
    font(cr, size);
}

// A horizontal grid line across the panel at y and a tick of the given length
// left of its y axis.
void grid_line_and_tick(cairo_t* cr, const Rect& a, double y, double tick) {
    colour(cr, kGrid);
    cairo_move_to(cr, a.x0, y);
    cairo_line_to(cr, a.x1, y);
    cairo_stroke(cr);
    colour(cr, kInk);
    cairo_move_to(cr, a.x0 - tick, y);
    cairo_line_to(cr, a.x0, y);
    cairo_stroke(cr);
}

enum class Marker { kCircle, kSquare, kTriangle, kDiamond, kDownTriangle };

// Draws in the current colour and line width, centred on (x, y), with size about half the marker's
// extent. Open markers are filled white first, so that the curve does not show through them.
void marker(cairo_t* cr, Marker m, double x, double y, double size, bool filled) {
    switch (m) {
        case Marker::kCircle:
            // Without a new sub-path cairo would join any current point to the start of the arc
            // with a line.
            cairo_new_sub_path(cr);
            cairo_arc(cr, x, y, size, 0.0, 2.0 * M_PI);
            break;
        case Marker::kSquare: cairo_rectangle(cr, x - size, y - size, 2.0 * size, 2.0 * size); break;
        case Marker::kTriangle:
            cairo_move_to(cr, x, y - 1.2 * size);
            cairo_line_to(cr, x + 1.1 * size, y + 0.8 * size);
            cairo_line_to(cr, x - 1.1 * size, y + 0.8 * size);
            cairo_close_path(cr);
            break;
        case Marker::kDiamond:
            cairo_move_to(cr, x, y - 1.3 * size);
            cairo_line_to(cr, x + 1.1 * size, y);
            cairo_line_to(cr, x, y + 1.3 * size);
            cairo_line_to(cr, x - 1.1 * size, y);
            cairo_close_path(cr);
            break;
        case Marker::kDownTriangle:
            cairo_move_to(cr, x, y + 1.2 * size);
            cairo_line_to(cr, x + 1.1 * size, y - 0.8 * size);
            cairo_line_to(cr, x - 1.1 * size, y - 0.8 * size);
            cairo_close_path(cr);
            break;
    }
    if (filled) {
        cairo_fill(cr);
    } else {
        cairo_save(cr);
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        // The path has to survive the white fill for the outline. It is not part of the state that
        // cairo_restore brings back, so only the series' colour is restored.
        cairo_fill_preserve(cr);
        cairo_restore(cr);
        cairo_stroke(cr);
    }
}

// Lengths of dash and gap in turn. set_dash passes a count of two, so each pattern must hold
// exactly two numbers.
const double kDashed[] = {6.0, 3.5};
const double kDotted[] = {2.0, 2.5};
const double kLongDashed[] = {11.0, 3.0};

struct Series {
    // Not owned: points into the FigureData being drawn. It must hold at least n values, as the
    // drawing loops index classes 1..n at k-1.
    const std::vector<float>* values;
    Colour c;
    Marker m;
    bool line;
    const double* dash;  // the line's dash pattern of two lengths, null for a solid line
    bool filled;
    const char* label;
};

void set_dash(cairo_t* cr, const Series& s) {
    const double solid[] = {6.0, 3.5};
    // A count of 0 switches dashing off, and the numbers in solid then have no effect. Dashing is
    // part of cairo's state, so the callers clear it after their stroke; the marker outlines would
    // be dashed otherwise.
    cairo_set_dash(cr, s.dash ? s.dash : solid, s.dash ? 2 : 0, 0.0);
}

// What a log axis can show. NaN fails the first comparison.
bool drawable(float v) { return v > 0.0f && std::isfinite(v); }

void draw_spectrum_panel(cairo_t* cr, const FigureData& d, const Rect& a) {
    const int n = d.n;
    // The observed spectrum must stay first: decade_range lets the axis go at most 3 decades below
    // its smallest value.
    std::vector<std::vector<float>> all = {d.observed, d.coalescent, d.tree};
    if (d.has_bias) all.push_back(d.biased);
    if (d.has_two_classes) all.push_back(d.two_classes);
    const DecadeRange dec = decade_range(all, 3);
    // Each class has a slot of 1/n of the width and is drawn in its middle: with n = 10, class 1
    // is at 0.05 and class 10 at 0.95, so no marker sits on the frame.
    auto xpos = [&](int k) { return a.x0 + (k - 0.5) / n * (a.x1 - a.x0); };
    auto ypos = [&](double v) { return a.y1 - (std::log10(v) - dec.lo) / (dec.hi - dec.lo) * (a.y1 - a.y0); };

    // Grid and decade ticks.
    const int decades = dec.hi - dec.lo;
    // Thins the labels, not the grid lines: 12 decades are labelled at every second one, 20 at
    // every fourth, counted from the lowest.
    const int label_every = decades > 16 ? 4 : decades > 8 ? 2 : 1;
    cairo_set_line_width(cr, 1.0);
    for (int e = dec.lo; e <= dec.hi; ++e) {
        const double y = ypos(std::pow(10.0, e));
        grid_line_and_tick(cr, a, y, 6.0);
        if ((e - dec.lo) % label_every == 0) power_of_ten(cr, a.x0 - 9.0, y + 4.5, e, 12.0);
        // Minor ticks at 2 to 9 times each power of ten; the top decade is left out because its
        // ticks would lie above the panel.
        if (e < dec.hi && decades <= 8) {
            for (int m = 2; m <= 9; ++m) {
                const double ym = ypos(m * std::pow(10.0, e));
                cairo_move_to(cr, a.x0 - 3.0, ym);
                cairo_line_to(cr, a.x0, ym);
                cairo_stroke(cr);
            }
        }
    }
    font(cr, 12.0);
    for (int k : class_ticks(n)) {
        const double x = xpos(k);
        colour(cr, kInk);
        cairo_move_to(cr, x, a.y1);
        cairo_line_to(cr, x, a.y1 + 5.0);
        cairo_stroke(cr);
        text(cr, x, a.y1 + 19.0, std::to_string(k), 0.5);
    }
    font(cr, 13.0);
    text(cr, (a.x0 + a.x1) / 2.0, a.y1 + 42.0, "class: number of genomes holding the gene family", 0.5);
    vertical_text(cr, a.x0 - 52.0, (a.y0 + a.y1) / 2.0, "gene families (log scale)");

    // The series: lines broken where a value cannot be drawn.
    const double msize = std::min(3.5, std::max(1.3, 300.0 / n));
    const bool markers = n <= 50;
    const Series observed = {&d.observed, kObserved, Marker::kCircle, false, nullptr, true, "observed"};
    const Series coalescent = {&d.coalescent, kCoalescent, Marker::kSquare,         true,
                               nullptr,       false,       "coalescent expectation"};
    const Series tree = {&d.tree, kTree, Marker::kTriangle,           true,
                         kDashed, false, "expectation given the tree"};
    const Series biased = {&d.biased, kBiased, Marker::kDiamond,           true,
                           kDotted,   false,   "sampling-bias expectation"};
    const Series two = {&d.two_classes,
                        kTwoClasses,
                        Marker::kDownTriangle,
                        true,
                        kLongDashed,
                        false,
                        "two-class expectation given the tree"};
    // Drawn with the observed last, on top; the legend lists it first.
    std::vector<Series> series = {coalescent, tree};
    std::vector<Series> order = {observed, coalescent, tree};
    if (d.has_bias) {
        series.push_back(biased);
        order.push_back(biased);
    }
    if (d.has_two_classes) {
        series.push_back(two);
        order.push_back(two);
    }
    series.push_back(observed);
    // Curve points below the lowest decade are cut off here rather than drawn over the axis
    // labels. The clip lasts until the cairo_restore after the loop.
    clip_to(cr, a);
    for (const Series& s : series) {
        const std::vector<float>& v = *s.values;
        colour(cr, s.c);
        if (s.line) {
            cairo_set_line_width(cr, 1.8);
            set_dash(cr, s);
            // True while the previous class was drawable. After a gap the line starts afresh with
            // a move, so it never bridges a class that has no place on the log scale.
            bool open = false;
            for (int k = 1; k <= n; ++k) {
                const float y = v[static_cast<size_t>(k - 1)];
                if (!drawable(y)) {
                    open = false;
                    continue;
                }
                if (open) {
                    cairo_line_to(cr, xpos(k), ypos(static_cast<double>(y)));
                } else {
                    cairo_move_to(cr, xpos(k), ypos(static_cast<double>(y)));
                }
                open = true;
            }
            // One stroke for the whole curve lets the dashes run on from class to class; a stroke
            // for each segment would restart the pattern every time.
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0.0);
        }
        // The observed series has no line, so its markers are drawn however many classes there
        // are.
        if (markers || !s.line) {
            cairo_set_line_width(cr, 1.2);
            for (int k = 1; k <= n; ++k) {
                const float y = v[static_cast<size_t>(k - 1)];
                if (drawable(y))
                    marker(cr, s.m, xpos(k), ypos(static_cast<double>(y)), s.line ? msize * 0.8 : msize,
                           s.filled);
            }
        }
    }
    cairo_restore(cr);
    frame(cr, a);

    // Legend in a row above the panel, observed first. With the two-class series, rows that
    // would run past the panel wrap upwards, the last row staying where a single row stands; the
    // row of the sampling-bias figure runs on over the gap to the next panel, as it always has.
    font(cr, 12.5);
    const bool wrap = d.has_two_classes;
    std::vector<int> row_of(order.size(), 0);
    int rows = 1;
    double used = 0.0;
    // This pass only measures, since the number of rows must be known before the first one can be
    // placed. An entry takes 34 for the sample line and its gap, its label and 22 to the next; the
    // first entry of a row stays there even if it is too wide.
    for (size_t i = 0; i < order.size(); ++i) {
        const double w = 34.0 + text_width(cr, order[i].label);
        if (wrap && used > 0.0 && a.x0 + used + w > a.x1) {
            ++rows;
            used = 0.0;
        }
        row_of[i] = rows - 1;
        used += w + 22.0;
    }
    double x = a.x0;
    // With three rows the baselines are 64, 47 and 30 above the panel.
    double y = a.y0 - 30.0 - 17.0 * (rows - 1);
    for (size_t i = 0; i < order.size(); ++i) {
        const Series& s = order[i];
        if (i > 0 && row_of[i] != row_of[i - 1]) {
            x = a.x0;
            y += 17.0;
        }
        colour(cr, s.c);
        if (s.line) {
            cairo_set_line_width(cr, 1.8);
            set_dash(cr, s);
            cairo_move_to(cr, x, y - 4.0);
            cairo_line_to(cr, x + 28.0, y - 4.0);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0.0);
        }
        cairo_set_line_width(cr, 1.2);
        marker(cr, s.m, x + 14.0, y - 4.0, 3.5, s.filled);
        colour(cr, kInk);
        text(cr, x + 34.0, y, s.label);
        x += 34.0 + text_width(cr, s.label) + 22.0;
    }

    int left_out = 0;
    for (float v : d.observed) left_out += drawable(v) ? 0 : 1;
    int curve_out = 0;
    // The vectors are counted whether or not their series has its flag set; an empty one adds
    // nothing. Values cut off below the lowest decade are drawable and so not counted.
    for (const std::vector<float>* v : {&d.coalescent, &d.tree, &d.biased, &d.two_classes})
        for (float e : *v) curve_out += drawable(e) ? 0 : 1;
    std::string note;
    if (left_out > 0) {
        note = std::to_string(left_out) + (left_out == 1 ? " class" : " classes") +
               " with a zero count not drawn (log scale)";
    }
    if (curve_out > 0) {
        if (!note.empty()) note += "; ";
        note += std::to_string(curve_out) + (curve_out == 1 ? " expected value" : " expected values") +
                " not above zero or not finite not drawn";
    }
    if (!note.empty()) {
        font(cr, 11.0, false, true);
        colour(cr, kNote);
        text(cr, a.x0, a.y0 - 10.0, note);
    }
}

// What one histogram panel shows: the neutrality test's, the sampling-bias test's or that of a
// test given the tree.
struct TestPanel {
    const char* title;
    // Not owned. Values that are not finite stay in and are reported in the line above the panel.
    const std::vector<float>* chis;
    float chi_obs;
    std::string pvalue;  // "p = ..." or "p below 1/N"
    const char* axis;    // the x axis label
    Colour bars, edge;
    // These three defaults suit the chi-square tests; draw_all replaces them for the bootstrap
    // tests.
    const char* statistic = "chi-square";  // in "observed ... = "
    const char* runs = "simulated runs";   // what the values come from, plural
    const char* y_axis = "runs";
};

// Stands in for a histogram, both when no test was run and when none of its values is finite. It
// draws no panel title, so the caller has to do that first.
void draw_no_test_panel(cairo_t* cr, const Rect& a, float chi_obs, const std::string& headline,
                        const std::string& reason, const char* statistic = "chi-square") {
    colour(cr, kGrid);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0);
    cairo_stroke(cr);
    colour(cr, kNote);
    font(cr, 15.0);
    const double cx = (a.x0 + a.x1) / 2.0, cy = (a.y0 + a.y1) / 2.0;
    text(cr, cx, cy, headline, 0.5);
    font(cr, 12.0, false, true);
    text(cr, cx, cy + 22.0, reason, 0.5);
    char buf[96];
    std::snprintf(buf, sizeof buf, "observed %s = %.2f", statistic, static_cast<double>(chi_obs));
    font(cr, 12.5);
    colour(cr, kInk);
    text(cr, a.x0, a.y0 - 30.0, buf);
}

// Bins the values, on a log scale if the tail is long, and draws bars, observed value and figures.
// From the switch to logarithms on, shown, observed, the bins and the axis are all in log10 units,
// while every printed figure comes from the untouched d.chi_obs.
void draw_histogram_panel(cairo_t* cr, const Rect& a, const TestPanel& d) {
    panel_title(cr, a, d.title);
    // A long tail would squeeze the bulk of the values into a bin or two: a log axis then.
    const bool log_x = long_tail(*d.chis, d.chi_obs);
    std::vector<float> shown = *d.chis;
    float observed = d.chi_obs;
    if (log_x) {
        // long_tail has made sure that the finite values are positive. The others stay not finite
        // under the logarithm, so make_histogram still skips them.
        for (float& v : shown) v = std::log10(v);
        observed = std::log10(observed);
    }
    const Histogram h = make_histogram(shown, 40);
    if (h.counts.empty()) {
        draw_no_test_panel(cr, a, d.chi_obs, std::string("no finite values from the ") + d.runs, "",
                           d.statistic);
        return;
    }
    const HistogramAxis axis = histogram_axis(h, observed);
    const double ytop = std::max(1.0, h.max_count * 1.08);
    auto xpos = [&](double v) { return a.x0 + axis_position(axis, v) * (a.x1 - a.x0); };
    auto ypos = [&](double c) { return a.y1 - c / ytop * (a.y1 - a.y0); };
    // On a broken axis the two parts, each framed, with the gap of the break between them.
    const double w = a.x1 - a.x0;
    const double far_share = 1.0 - kMainShare - kBreakShare;
    // Without a break both stay the whole panel, and main then serves as the clip for the bars.
    Rect main = a, far = a;
    if (axis.beyond > 0) {
        // The same shares as in axis_position, so the frames meet the bars and the observed line
        // where that function puts them.
        main.x1 = a.x0 + kMainShare * w;
        far.x0 = a.x1 - far_share * w;
    } else if (axis.beyond < 0) {
        far.x1 = a.x0 + far_share * w;
        main.x0 = a.x1 - kMainShare * w;
    }
    const std::vector<Rect> parts = axis.beyond == 0 ? std::vector<Rect>{a} : std::vector<Rect>{main, far};

    count_axis(cr, parts, a, ytop, ypos);
    if (log_x) {
        for (double t : log_ticks(axis.lo, axis.hi)) {
            char label[32];
            std::snprintf(label, sizeof label, "%g", std::pow(10.0, t));
            x_tick(cr, a, xpos(t), label);
        }
    } else {
        // Ticks cover the main part only, and fewer are asked for when the break makes it
        // narrower.
        const double xstep = nice_step(axis.hi - axis.lo, axis.beyond == 0 ? 6 : 5);
        for (double t : ticks_between(axis.lo, axis.hi, xstep)) x_tick(cr, a, xpos(t), tick_label(t, xstep));
    }
    font(cr, 13.0);
    text(cr, (a.x0 + a.x1) / 2.0, a.y1 + 42.0, std::string(d.axis) + (log_x ? " (log scale)" : ""), 0.5);
    vertical_text(cr, a.x0 - 52.0, (a.y0 + a.y1) / 2.0, d.y_axis);

    clip_to(cr, main);
    for (size_t b = 0; b < h.counts.size(); ++b) {
        // An empty bin would leave a flat outline along the axis.
        if (h.counts[b] == 0) continue;
        const double x0 = xpos(h.lo + h.width * static_cast<double>(b));
        const double x1 = xpos(h.lo + h.width * static_cast<double>(b + 1));
        const double y = ypos(h.counts[b]);
        cairo_rectangle(cr, x0, y, x1 - x0, a.y1 - y);
        colour(cr, d.bars);
        cairo_fill_preserve(cr);
        colour(cr, d.edge);
        cairo_set_line_width(cr, 0.6);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    // Drawn after the bars' clip has ended, as the line may stand in the far part. histogram_axis
    // has placed the value in one of the two parts, so its position is not NaN.
    if (std::isfinite(observed)) {
        colour(cr, kMarker);
        cairo_set_line_width(cr, 2.2);
        const double x = xpos(static_cast<double>(observed));
        cairo_move_to(cr, x, a.y0);
        cairo_line_to(cr, x, a.y1);
        cairo_stroke(cr);
        if (axis.beyond != 0) {
            // The far part holds the observed value alone: its value is its tick.
            font(cr, 12.0);
            char label[32];
            std::snprintf(label, sizeof label, "%.4g", static_cast<double>(d.chi_obs));
            x_tick(cr, a, x, label);
        }
    }
    // After the bars, whose fill would otherwise cover the inner half of the frame's lines.
    for (const Rect& part : parts) frame(cr, part);
    if (axis.beyond != 0) {
        // The break: two slanted strokes on each part's edge across the x axis.
        const double gap0 = axis.beyond > 0 ? main.x1 : far.x1;
        const double gap1 = axis.beyond > 0 ? far.x0 : main.x0;
        colour(cr, kInk);
        cairo_set_line_width(cr, 1.2);
        for (double x : {gap0, gap1}) {
            for (double y : {a.y1, a.y0}) {
                cairo_move_to(cr, x - 4.0, y + 5.0);
                cairo_line_to(cr, x + 4.0, y - 5.0);
                cairo_stroke(cr);
            }
        }
    }

    // The figures of the test in two rows above the panel.
    const int total = static_cast<int>(d.chis->size());
    int finite = 0;
    for (float v : *d.chis) finite += std::isfinite(v) ? 1 : 0;
    char buf[160];
    font(cr, 12.5, true);
    colour(cr, kInk);
    text(cr, a.x0, a.y0 - 30.0, d.pvalue);
    double x = a.x0 + text_width(cr, d.pvalue) + 20.0;
    font(cr, 12.5);
    colour(cr, kMarker);
    cairo_set_line_width(cr, 2.2);
    cairo_move_to(cr, x, a.y0 - 40.0);
    cairo_line_to(cr, x, a.y0 - 28.0);
    cairo_stroke(cr);
    colour(cr, kInk);
    std::snprintf(buf, sizeof buf, "observed %s = %.2f", d.statistic, static_cast<double>(d.chi_obs));
    text(cr, x + 7.0, a.y0 - 30.0, buf);
    if (finite == total) {
        std::snprintf(buf, sizeof buf, "%d %s", total, d.runs);
    } else {
        std::snprintf(buf, sizeof buf, "%d %s, %d not finite and not drawn", total, d.runs, total - finite);
    }
    font(cr, 11.0);
    colour(cr, kNote);
    text(cr, a.x0, a.y0 - 12.0, buf);
}

// "p = ..." of a bootstrap test given the tree, with the four decimals tavrigen prints.
std::string given_tree_pvalue(float p) {
    if (!std::isfinite(p)) return "p: none, no replicate found a maximum";
    // The 0 for runs keeps a p of zero as "p = 0.0000" instead of "below 1/N".
    return "p = " + pvalue_text(p, 4, 0);
}

// "p = 0.123" or "p below 1/N".
std::string pvalue_label(float p, int decimals, int runs) {
    const std::string value = pvalue_text(p, decimals, runs);
    // rfind with position 0 tests for the prefix alone: "below 1/1000" becomes "p below 1/1000",
    // without the equals sign.
    return value.rfind("below", 0) == 0 ? "p " + value : "p = " + value;
}

std::string parameters_text(float theta, float rho, float core) {
    char buf[192];
    std::snprintf(buf, sizeof buf, "theta = %.2f,  rho = %.4f,  core = %.2f", static_cast<double>(theta),
                  static_cast<double>(rho), static_cast<double>(core));
    return buf;
}

// Paints the background, the titles, the spectrum and then the histograms. The tests take the
// layout's places in the order neutrality, sampling bias, goodness of fit, two classes, so each
// panel drawn here must be counted in layout_of, or next would run past the end.
void draw_all(cairo_t* cr, const FigureData& d) {
    const FigureLayout layout = layout_of(d);
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    std::string title = (d.name.empty() ? std::string() : d.name + ":  ") + "n = " + std::to_string(d.n) +
                        " genomes,  " + parameters_text(d.theta, d.rho, d.core);
    figure_title(cr, layout.width, title);
    if (d.has_bias) {
        font(cr, 13.0);
        text(cr, layout.width / 2.0, 48.0,
             "under sampling bias:  " + parameters_text(d.theta_b, d.rho_b, d.core_b), 0.5);
    }
    panel_title(cr, layout.spectrum, "Gene frequency spectrum");
    draw_spectrum_panel(cr, d, layout.spectrum);
    size_t next = 0;
    if (d.has_test) {
        const TestPanel neutral = {"Neutrality test: coalescent simulations",
                                   &d.chis,
                                   d.chi_obs,
                                   pvalue_label(d.pvalue, d.pvalue_decimals,
                                                d.pvalue_decimals == 2 ? 0 : static_cast<int>(d.chis.size())),
                                   "chi-square, neutral evolution",
                                   kBars,
                                   kBarEdge};
        draw_histogram_panel(cr, layout.tests[next++], neutral);
    } else {
        panel_title(cr, layout.tests[next], "Neutrality test");
        draw_no_test_panel(cr, layout.tests[next++], d.chi_obs, "no neutrality test in this run",
                           d.no_test_reason);
    }
    if (d.has_bias) {
        // The number of runs comes from bias_runs and not from the length of bias_chis, unlike in
        // the neutrality test.
        const std::string p = std::isfinite(d.bias_pvalue) ? pvalue_label(d.bias_pvalue, 5, d.bias_runs)
                                                           : "p: none, the test did not run to its end";
        const TestPanel bias = {
            "Sampling-bias test: simulations with sampling bias", &d.bias_chis, d.bias_chi_obs, p,
            "chi-square, neutral evolution + sampling bias",      kBiasBars,    kBiasBarEdge};
        draw_histogram_panel(cr, layout.tests[next++], bias);
    }
    if (d.has_goodness) {
        TestPanel goodness = {"Goodness of fit given the tree (-G)",
                              &d.deviances,
                              d.deviance,
                              given_tree_pvalue(d.goodness_pvalue),
                              "deviance given the tree",
                              kGoodnessBars,
                              kGoodnessBarEdge};
        goodness.statistic = "deviance";
        goodness.runs = "bootstrap replicates";
        goodness.y_axis = "replicates";
        draw_histogram_panel(cr, layout.tests[next++], goodness);
    }
    if (d.has_class_test) {
        TestPanel ratio = {"Two classes against one given the tree (-k 2)",
                           &d.ratios,
                           d.ratio,
                           given_tree_pvalue(d.class_test_pvalue),
                           "likelihood ratio, two classes against one",
                           kRatioBars,
                           kRatioBarEdge};
        ratio.statistic = "likelihood ratio";
        ratio.runs = "bootstrap replicates";
        ratio.y_axis = "replicates";
        draw_histogram_panel(cr, layout.tests[next++], ratio);
    }
}

}  // namespace

// Counts one place for the neutrality test whether or not it was run, as its panel then gives the
// reason, and one for each further test. draw_figure and draw_all both ask here, so the surface's
// size and the panels on it agree.
FigureLayout layout_of(const FigureData& data) {
    const int tests =
        1 + (data.has_bias ? 1 : 0) + (data.has_goodness ? 1 : 0) + (data.has_class_test ? 1 : 0);
    // Four series or more make a legend too long for half the width.
    return figure_layout(tests, data.has_bias || data.has_two_classes);
}

// Sizes the surface from the layout and hands the drawing over as a callback; draw_all works out
// the same layout again from the same data. The result and *error are those of render_to_file.
bool draw_figure(const FigureData& data, const std::string& path, std::string* error) {
    const FigureLayout layout = layout_of(data);
    return plot_drawing::render_to_file(
        layout.width, layout.height, [&data](cairo_t* cr) { draw_all(cr, data); }, path, error);
}

// plot/figure.cpp -- the layout arithmetic of the figure and its drawing
// with cairo's SVG and PNG surfaces.
#include "plot/figure.h"

#include <cairo-svg.h>
#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "io/atomic_file.h"

// Turns the results of a run into one picture, a spectrum panel followed by histogram panels, and
// writes it as PNG or SVG. The functions before the drawing code are plain arithmetic for steps,
// ticks, ranges and bins. draw_figure chooses the surface from the path, draw_all paints the title
// and the panels from left to right, and the encoded bytes gather in a string that is written to
// disk at the end. Colour, font, line width and dash are state of the shared cairo context, so
// drawing code sets them before use, and text is measured in the font selected at that moment.
double nice_step(double span, int target) {
    // Written as a negated comparison so that a NaN span also ends here, with step 1.
    if (!(span > 0.0) || !std::isfinite(span) || target < 1) return 1.0;
    const double raw = span / target;
    double power = std::pow(10.0, std::floor(std::log10(raw)));
    // log10 can land a hair off for exact powers of ten.
    if (power * 10.0 <= raw) power *= 10.0;
    // For a raw just under a power of ten, log10 can round up to the whole number and make power
    // too large; one division brings it back below raw.
    if (power > raw) power /= 10.0;
    for (double m : {1.0, 2.0, 5.0, 10.0}) {
        // Takes the smallest of 1, 2, 5 and 10 times power that reaches raw. With span 23 and
        // target 6, raw is 3.83 and power 1, so the step is 5. The tolerance keeps a raw that
        // rounding left a hair above a candidate from jumping to the next one.
        if (m * power >= raw * (1.0 - 1e-12)) return m * power;
    }
    return 10.0 * power;
}

// Gives the multiples of step within lo and hi, ends included; bad input gives an empty list. From
// 0 to 43.2 with step 10, the indices run from 0 to 4 and the ticks are 0, 10, 20, 30 and 40.
std::vector<double> ticks_between(double lo, double hi, double step) {
    std::vector<double> out;
    if (!(step > 0.0) || !std::isfinite(lo) || !std::isfinite(hi) || hi < lo) return out;
    // A thousandth of a step of slack keeps an end tick that rounding has pushed just outside the
    // range.
    const double slack = step / 1000.0;
    const double first = std::ceil((lo - slack) / step);
    const double last = std::floor((hi + slack) / step);
    // Multiplying the index by step, instead of adding step again and again, keeps rounding errors
    // from building up along the axis.
    for (double i = first; i <= last; i += 1.0) out.push_back(i * step);
    return out;
}

std::string tick_label(double value, double step) {
    // A tick meant to be zero can come out as a tiny negative number, which would print as "-0".
    if (std::fabs(value) < step / 1000.0) value = 0.0;
    char buf[64];
    if (std::fabs(value) >= 1e6) {
        std::snprintf(buf, sizeof buf, "%g", value);
    } else {
        // Uses as many decimals as the step needs: for 0.05 the negated logarithm is 1.30, which
        // rounds up to 2. The 1e-9 stops a step such as 0.001 from getting an extra decimal when
        // its logarithm lands slightly above 3.
        const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
        std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
    }
    return buf;
}

// Picks the classes to label: each one up to n = 12, and beyond that class 1 plus multiples of a
// round step. For n = 50 the step is 10, which gives 1, 10, 20, 30, 40 and 50.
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
        // Drops a multiple that lies within half a step of class 1, where the labels would crowd.
        // With n = 13 the step is 2, so class 2 is left out and 4 follows 1.
        if (2 * (k - 1) > step) out.push_back(k);
    }
    return out;
}

// Finds the whole decades that cover the positive finite values. The first series is special: the
// axis reaches at most `below` decades under the decade of its smallest value, so a curve that
// falls to tiny values can't squash the rest. If that smallest value is 1, a curve goes down to
// 1e-7 and below is 3, the axis starts at -3, not -7.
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
    // lo stays above hi when no value could be used, and the default range is returned.
    if (!(lo <= hi)) return r;
    // The 1e-9 shifts keep an exact power of ten on its own decade when its logarithm is off by a
    // rounding error, here and for the upper end.
    r.lo = static_cast<int>(std::floor(lo + 1e-9));
    r.hi = static_cast<int>(std::ceil(hi - 1e-9));
    if (std::isfinite(first_lo)) r.lo = std::max(r.lo, static_cast<int>(std::floor(first_lo + 1e-9)) - below);
    // Keeps the range at least one decade high, since the panel divides by hi - lo.
    if (r.hi <= r.lo) r.hi = r.lo + 1;
    return r;
}

// Counts the finite values in equal bins from the smallest to the largest. With no finite value or
// bins below 1, counts stays empty, which draw_histogram_panel takes as nothing to draw.
Histogram make_histogram(const std::vector<float>& values, int bins) {
    Histogram h;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    for (float v : values) {
        if (!std::isfinite(v)) continue;
        lo = std::min(lo, static_cast<double>(v));
        hi = std::max(hi, static_cast<double>(v));
    }
    if (!(lo <= hi) || bins < 1) return h;
    // Equal values would give bins of width zero, so the range is opened by half a unit on both
    // sides.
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
        // The largest value lands one past the end: with values from 0 to 10 in 40 bins of width
        // 0.25, 10 gives index 40 and is counted in bin 39.
        b = std::min(std::max(b, 0), bins - 1);
        h.max_count = std::max(h.max_count, ++h.counts[static_cast<size_t>(b)]);
    }
    return h;
}

// Sets the x range from the bins and stretches it to take in the observed value, but by no more
// than one histogram width. For bins from 0 to 10, an observed 18 moves the end to 18; an observed
// 25 leaves it at 10 and sets beyond to 1, or -1 on the low side, so that the bars stay readable.
// An observed value that is not finite changes nothing.
void histogram_axis(const Histogram& h, float observed, double* lo, double* hi, int* beyond) {
    *lo = h.lo;
    *hi = h.lo + h.width * static_cast<double>(h.counts.size());
    if (h.counts.empty()) *hi = *lo + 1.0;
    *beyond = 0;
    if (std::isfinite(observed)) {
        const double v = static_cast<double>(observed);
        const double span = *hi - *lo;
        if (v > *hi + span) {
            *beyond = 1;
        } else if (v < *lo - span) {
            *beyond = -1;
        } else {
            *lo = std::min(*lo, v);
            *hi = std::max(*hi, v);
        }
    }
    if (*hi <= *lo) *hi = *lo + 1.0;
    // The margin is 3 percent of the stretched range, so an observed line at its end stands clear
    // of the frame.
    const double margin = 0.03 * (*hi - *lo);
    *lo -= margin;
    *hi += margin;
}

// Tests the last four characters without regard to case, so "A.PNG" counts; draw_figure makes SVG
// for any other name.
bool wants_png(const std::string& path) {
    if (path.size() < 4) return false;
    std::string tail = path.substr(path.size() - 4);
    // The cast to unsigned char is needed because tolower is undefined for negative char values,
    // which bytes of non-ASCII names can be.
    for (char& c : tail) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png";
}

namespace {

const char kFont[] = "DejaVu Sans";

// Corners in cairo's coordinates, where y grows downwards: y0 is the top edge and y1 the bottom.
struct Rect {
    double x0, y0, x1, y1;
};

// The panels' plotting areas; titles, legends and labels sit around them. With the
// sampling-bias test the figure is wider: the spectrum panel grows to take a legend of four
// series and the two histograms share the rest.
struct Layout {
    Rect spectrum;
    Rect histogram;
    Rect bias;
};
// The bias area is all zeros here because draw_all reads it only when has_bias is set, and then it
// uses the other layout.
const Layout kTwoPanels = {{85.0, 90.0, 620.0, 420.0}, {760.0, 90.0, 1165.0, 420.0}, {0.0, 0.0, 0.0, 0.0}};
const Layout kThreePanels = {
    {85.0, 90.0, 780.0, 420.0}, {920.0, 90.0, 1275.0, 420.0}, {1415.0, 90.0, 1765.0, 420.0}};

struct Colour {
    double r, g, b;
};
const Colour kInk = {0.10, 0.10, 0.10};
const Colour kGrid = {0.88, 0.88, 0.88};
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
const Colour kMarker = {0.80, 0.08, 0.10};
const Colour kNote = {0.40, 0.40, 0.40};

void colour(cairo_t* cr, const Colour& c) { cairo_set_source_rgb(cr, c.r, c.g, c.b); }

void font(cairo_t* cr, double size, bool bold = false, bool italic = false) {
    cairo_select_font_face(cr, kFont, italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
}

// Returns the advance, not the inked width, so that pieces set one after another line up. The
// result holds for the font selected now: call font() first.
double text_width(cairo_t* cr, const std::string& s) {
    cairo_text_extents_t e;
    cairo_text_extents(cr, s.c_str(), &e);
    return e.x_advance;
}

// Text with its baseline at y; align 0 puts its start at x, 0.5 its middle,
// 1 its end.
void text(cairo_t* cr, double x, double y, const std::string& s, double align = 0.0) {
    // Moves the start left by a share of the width: a text 40 wide with align 0.5 starts at x -
    // 20.
    cairo_move_to(cr, x - align * text_width(cr, s), y);
    cairo_show_text(cr, s.c_str());
}

// Text turned a quarter left (reading upwards), centred on (x, y).
void vertical_text(cairo_t* cr, double x, double y, const std::string& s) {
    cairo_save(cr);
    cairo_translate(cr, x, y);
    // With y pointing down, a positive angle turns clockwise, hence the minus sign.
    cairo_rotate(cr, -M_PI / 2.0);
    text(cr, 0.0, 0.0, s, 0.5);
    cairo_restore(cr);
}

// "10" with the exponent raised and smaller, ending at x.
void power_of_ten(cairo_t* cr, double x, double y, int exponent, double size) {
    const std::string base = "10";
    const std::string sup = std::to_string(exponent);
    // Each part is measured in the size it is drawn in, so the font switches back and forth; the
    // widths are needed first because the whole is set to end at x.
    font(cr, size * 0.75);
    const double sup_w = text_width(cr, sup);
    font(cr, size);
    const double base_w = text_width(cr, base);
    text(cr, x - sup_w - base_w, y, base);
    font(cr, size * 0.75);
    text(cr, x - sup_w, y - size * 0.45, sup);
    // Leaves the font at the full size for the caller.
    font(cr, size);
}

void frame(cairo_t* cr, const Rect& a) {
    colour(cr, kInk);
    cairo_set_line_width(cr, 1.0);
    cairo_rectangle(cr, a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0);
    cairo_stroke(cr);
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

// Saves the context before clipping, so the caller must call cairo_restore to lift the clip; that
// also undoes colour, width and dash changes made in between.
void clip_to(cairo_t* cr, const Rect& a) {
    cairo_save(cr);
    cairo_rectangle(cr, a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0);
    cairo_clip(cr);
}

enum class Marker { kCircle, kSquare, kTriangle, kDiamond, kDownTriangle };

// Builds the outline around (x, y), then paints it in the current colour. A hollow marker gets a
// white inside, so lines under it don't show through.
void marker(cairo_t* cr, Marker m, double x, double y, double size, bool filled) {
    switch (m) {
        case Marker::kCircle:
            // Without a new sub-path, the arc would be joined by a line to a current point left
            // behind, for instance by cairo_show_text.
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
        // The restore brings back the caller's colour for the outline. The path isn't part of the
        // saved state, so it survives for the stroke.
        cairo_save(cr);
        cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
        cairo_fill_preserve(cr);
        cairo_restore(cr);
        cairo_stroke(cr);
    }
}

const double kDashed[] = {6.0, 3.5};
const double kDotted[] = {2.0, 2.5};
const double kLongDashed[] = {11.0, 3.0};

// How one data set is drawn. values points into the FigureData, so copies of a Series are cheap
// but must not outlive that data.
struct Series {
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
    // A dash count of 0 turns dashing off, and the solid array merely supplies a pointer that
    // isn't read.
    cairo_set_dash(cr, s.dash ? s.dash : solid, s.dash ? 2 : 0, 0.0);
}

// A value at or below zero has no place on a log scale; NaN fails the first comparison.
bool drawable(float v) { return v > 0.0f && std::isfinite(v); }

// Draws axes, series, legend and notes for classes 1 to n. The vectors of the series drawn need at
// least n entries, as class k is read at index k - 1.
void draw_spectrum_panel(cairo_t* cr, const FigureData& d, const Rect& a) {
    const int n = d.n;
    // The observed series must come first, because decade_range ties the lower end of the axis to
    // series 0.
    std::vector<std::vector<float>> all = {d.observed, d.coalescent, d.tree};
    if (d.has_bias) all.push_back(d.biased);
    if (d.has_two_classes) all.push_back(d.two_classes);
    const DecadeRange dec = decade_range(all, 3);
    // Puts class k in the middle of its slot out of n equal ones: with n = 10 on a panel from 85
    // to 620, class 1 is at 85 + 0.05 * 535 = 111.75.
    auto xpos = [&](int k) { return a.x0 + (k - 0.5) / n * (a.x1 - a.x0); };
    // Larger values get a smaller y. The value must be above zero, so callers test drawable first.
    auto ypos = [&](double v) { return a.y1 - (std::log10(v) - dec.lo) / (dec.hi - dec.lo) * (a.y1 - a.y0); };

    // Grid and decade ticks.
    const int decades = dec.hi - dec.lo;
    // Thins the labels on tall axes: every decade up to 8, every second one up to 16, every fourth
    // beyond that.
    const int label_every = decades > 16 ? 4 : decades > 8 ? 2 : 1;
    cairo_set_line_width(cr, 1.0);
    for (int e = dec.lo; e <= dec.hi; ++e) {
        const double y = ypos(std::pow(10.0, e));
        grid_line_and_tick(cr, a, y, 6.0);
        if ((e - dec.lo) % label_every == 0) power_of_ten(cr, a.x0 - 9.0, y + 4.5, e, 12.0);
        // The ticks at 2 to 9 times a decade are dropped on tall axes, where they would run
        // together, and above the last decade, where they would leave the panel. They use the ink
        // colour left by grid_line_and_tick.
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
    // Above 50 classes the curves lose their markers, while the observed series, which has no
    // line, keeps them.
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
    // Cuts off the parts of curves below the lowest decade, which decade_range may have raised
    // above their smallest values.
    clip_to(cr, a);
    for (const Series& s : series) {
        const std::vector<float>& v = *s.values;
        colour(cr, s.c);
        if (s.line) {
            cairo_set_line_width(cr, 1.8);
            set_dash(cr, s);
            // True while the class before had a drawable value. After a gap the next value starts
            // a new piece, so no line bridges the gap; a value alone between two gaps gets no line
            // and shows by its marker, if markers are drawn.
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
            cairo_stroke(cr);
            // Dashing would otherwise carry over to the outlines of the markers and later strokes.
            cairo_set_dash(cr, nullptr, 0, 0.0);
        }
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
    // The first pass below gives each entry a row, and the second draws them. The number of rows
    // has to be known before drawing, because it sets the height of the first one.
    const bool wrap = d.has_two_classes;
    std::vector<int> row_of(order.size(), 0);
    int rows = 1;
    double used = 0.0;
    for (size_t i = 0; i < order.size(); ++i) {
        const double w = 34.0 + text_width(cr, order[i].label);
        // The test on used lets a label wider than the panel stay alone in its row instead of
        // opening an empty one.
        if (wrap && used > 0.0 && a.x0 + used + w > a.x1) {
            ++rows;
            used = 0.0;
        }
        row_of[i] = rows - 1;
        used += w + 22.0;
    }
    double x = a.x0;
    // The first row rises by 17 for each further row: with two rows and a.y0 at 90, they stand at
    // 43 and 60.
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
            // y is the baseline of the label, so the sample line is raised by 4 to run through the
            // middle of the letters.
            cairo_move_to(cr, x, y - 4.0);
            cairo_line_to(cr, x + 28.0, y - 4.0);
            cairo_stroke(cr);
            cairo_set_dash(cr, nullptr, 0, 0.0);
        }
        cairo_set_line_width(cr, 1.2);
        marker(cr, s.m, x + 14.0, y - 4.0, 3.5, s.filled);
        colour(cr, kInk);
        text(cr, x + 34.0, y, s.label);
        // Must advance by the same amounts as the first pass, 34 for the sample and 22 for the
        // gap, or the rows would not fit as planned.
        x += 34.0 + text_width(cr, s.label) + 22.0;
    }

    // Values skipped on the log scale are counted so that the note under the legend can tell the
    // reader about them.
    int left_out = 0;
    for (float v : d.observed) left_out += drawable(v) ? 0 : 1;
    int curve_out = 0;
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

// What one histogram panel shows: the neutrality test's or the sampling-bias test's.
struct TestPanel {
    // Points to the caller's values, which have to live until the panel is drawn.
    const std::vector<float>* chis;
    float chi_obs;
    std::string pvalue;  // "p = ..."
    const char* axis;    // the x axis label
    Colour bars, edge;
    // These defaults suit the chi-square tests; draw_all replaces them for the deviance and the
    // likelihood ratio.
    const char* statistic = "chi-square";  // in "observed ... = "
    const char* runs = "simulated runs";   // what the values come from, plural
    const char* y_axis = "runs";
};

// Fills a panel that has no histogram with a pale frame and a centred message, and still prints
// the observed statistic above it.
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

// Draws one test: axes, bars, the observed value as a red line or edge arrow, and the figures
// above. Values that are not finite are left out of the bars but counted in the text.
void draw_histogram_panel(cairo_t* cr, const Rect& a, const TestPanel& d) {
    const Histogram h = make_histogram(*d.chis, 40);
    if (h.counts.empty()) {
        draw_no_test_panel(cr, a, d.chi_obs, std::string("no finite values from the ") + d.runs, "",
                           d.statistic);
        return;
    }
    double lo, hi;
    int beyond = 0;
    histogram_axis(h, d.chi_obs, &lo, &hi, &beyond);
    // Leaves 8 percent of room over the tallest bar: a count of 40 gives a top of 43.2 and, with a
    // step of 10, ticks from 0 to 40.
    const double ytop = std::max(1.0, h.max_count * 1.08);
    auto xpos = [&](double v) { return a.x0 + (v - lo) / (hi - lo) * (a.x1 - a.x0); };
    auto ypos = [&](double c) { return a.y1 - c / ytop * (a.y1 - a.y0); };

    // Counts are whole numbers, so a step under 1 would only label fractions.
    const double ystep = std::max(1.0, nice_step(ytop, 6));
    font(cr, 12.0);
    cairo_set_line_width(cr, 1.0);
    for (double t : ticks_between(0.0, ytop, ystep)) {
        const double y = ypos(t);
        grid_line_and_tick(cr, a, y, 5.0);
        text(cr, a.x0 - 8.0, y + 4.5, tick_label(t, ystep), 1.0);
    }
    const double xstep = nice_step(hi - lo, 6);
    for (double t : ticks_between(lo, hi, xstep)) {
        const double x = xpos(t);
        colour(cr, kInk);
        cairo_move_to(cr, x, a.y1);
        cairo_line_to(cr, x, a.y1 + 5.0);
        cairo_stroke(cr);
        text(cr, x, a.y1 + 19.0, tick_label(t, xstep), 0.5);
    }
    font(cr, 13.0);
    text(cr, (a.x0 + a.x1) / 2.0, a.y1 + 42.0, d.axis, 0.5);
    vertical_text(cr, a.x0 - 52.0, (a.y0 + a.y1) / 2.0, d.y_axis);

    clip_to(cr, a);
    for (size_t b = 0; b < h.counts.size(); ++b) {
        // An empty bin would still get its edge stroked, as a line along the axis.
        if (h.counts[b] == 0) continue;
        const double x0 = xpos(h.lo + h.width * static_cast<double>(b));
        const double x1 = xpos(h.lo + h.width * static_cast<double>(b + 1));
        const double y = ypos(h.counts[b]);
        cairo_rectangle(cr, x0, y, x1 - x0, a.y1 - y);
        colour(cr, d.bars);
        // Keeps the rectangle so that the edge can be stroked along the same path.
        cairo_fill_preserve(cr);
        colour(cr, d.edge);
        cairo_set_line_width(cr, 0.6);
        cairo_stroke(cr);
    }
    // Without a finite observed value neither the line nor the arrow is drawn, as histogram_axis
    // then leaves beyond at 0.
    if (std::isfinite(d.chi_obs) && beyond == 0) {
        colour(cr, kMarker);
        cairo_set_line_width(cr, 2.2);
        const double x = xpos(static_cast<double>(d.chi_obs));
        cairo_move_to(cr, x, a.y0);
        cairo_line_to(cr, x, a.y1);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
    if (beyond != 0) {
        // An arrow at the edge of the panel that points towards the observed value.
        const double edge = beyond > 0 ? a.x1 - 8.0 : a.x0 + 8.0;
        const double tip = beyond > 0 ? a.x1 - 2.0 : a.x0 + 2.0;
        const double back = beyond > 0 ? tip - 14.0 : tip + 14.0;
        const double y = (a.y0 + a.y1) / 2.0;
        colour(cr, kMarker);
        cairo_set_line_width(cr, 2.2);
        cairo_move_to(cr, edge, a.y0);
        cairo_line_to(cr, edge, a.y1);
        cairo_stroke(cr);
        cairo_move_to(cr, tip, y);
        cairo_line_to(cr, back, y - 7.0);
        cairo_line_to(cr, back, y + 7.0);
        cairo_close_path(cr);
        cairo_fill(cr);
        font(cr, 11.0);
        text(cr, beyond > 0 ? edge - 6.0 : edge + 6.0, a.y0 + 16.0, "observed value beyond the axis",
             beyond > 0 ? 1.0 : 0.0);
    }
    frame(cr, a);

    // The figures of the test in two rows above the panel.
    const int total = static_cast<int>(d.chis->size());
    int finite = 0;
    for (float v : *d.chis) finite += std::isfinite(v) ? 1 : 0;
    char buf[160];
    font(cr, 12.5, true);
    colour(cr, kInk);
    text(cr, a.x0, a.y0 - 30.0, d.pvalue);
    // Measured while the bold font of the p value is still selected; after the next font call the
    // width would be wrong.
    double x = a.x0 + text_width(cr, d.pvalue) + 20.0;
    font(cr, 12.5);
    colour(cr, kMarker);
    cairo_set_line_width(cr, 2.2);
    // A short piece of the marker line stands before the observed value and serves as its legend.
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
void given_tree_pvalue(char* buf, size_t size, float p) {
    // A p value that is not finite is put into words instead of being printed as "nan".
    if (std::isfinite(p)) {
        std::snprintf(buf, size, "p = %.4f", static_cast<double>(p));
    } else {
        std::snprintf(buf, size, "p: none, no replicate found a maximum");
    }
}

// Paints the white background, the title and then the panels. Tests without results are skipped,
// except the neutrality test, whose place shows the reason.
void draw_all(cairo_t* cr, const FigureData& d) {
    const Layout& layout = d.has_bias ? kThreePanels : kTwoPanels;
    cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
    cairo_paint(cr);
    char title[384];
    int used =
        std::snprintf(title, sizeof title, "n = %d genomes,  theta = %.2f,  rho = %.4f,  core = %.2f", d.n,
                      static_cast<double>(d.theta), static_cast<double>(d.rho), static_cast<double>(d.core));
    // snprintf returns the length the full text would have had, or a negative number on failure.
    // Appending at title + used is valid only when the first part fitted.
    if (d.has_bias && used > 0 && static_cast<size_t>(used) < sizeof title) {
        std::snprintf(title + used, sizeof title - static_cast<size_t>(used),
                      ";  under sampling bias: theta = %.2f,  rho = %.4f,  core = %.2f",
                      static_cast<double>(d.theta_b), static_cast<double>(d.rho_b),
                      static_cast<double>(d.core_b));
    }
    colour(cr, kInk);
    font(cr, 17.0, true);
    // Centred over the full width, including panels added on the right.
    text(cr, figure_width(d) / 2.0, 28.0, title, 0.5);
    draw_spectrum_panel(cr, d, layout.spectrum);
    if (d.has_test) {
        char p[64];
        std::snprintf(p, sizeof p, "p = %.*f", d.pvalue_decimals, static_cast<double>(d.pvalue));
        const TestPanel neutral = {&d.chis, d.chi_obs,
                                   p,       d.has_bias ? "chi-square, neutral evolution" : "chi-square",
                                   kBars,   kBarEdge};
        draw_histogram_panel(cr, layout.histogram, neutral);
    } else {
        draw_no_test_panel(cr, layout.histogram, d.chi_obs, "no neutrality test in this run",
                           d.no_test_reason);
    }
    if (d.has_bias) {
        char p[64];
        if (std::isfinite(d.bias_pvalue)) {
            std::snprintf(p, sizeof p, "p = %.5f", static_cast<double>(d.bias_pvalue));
        } else {
            std::snprintf(p, sizeof p, "p: none, the test did not run to its end");
        }
        const TestPanel bias = {
            &d.bias_chis, d.bias_chi_obs, p, "chi-square, neutral evolution + sampling bias",
            kBiasBars,    kBiasBarEdge};
        draw_histogram_panel(cr, layout.bias, bias);
    }
    // The tests given the tree, one panel width each to the right of the others.
    double left = d.has_bias ? kBiasFigureWidth : kFigureWidth;
    // Hands out the next area and moves on, so it must be called once per panel drawn. With the
    // goodness test absent, the class test takes the first place. The areas are 405 wide, like the
    // histogram in the two-panel layout.
    auto next_panel = [&left]() {
        const Rect r = {left + 160.0, 90.0, left + 565.0, 420.0};
        left += kPanelWidth;
        return r;
    };
    if (d.has_goodness) {
        char p[64];
        given_tree_pvalue(p, sizeof p, d.goodness_pvalue);
        TestPanel goodness = {&d.deviances,  d.deviance,      p, "deviance given the tree",
                              kGoodnessBars, kGoodnessBarEdge};
        goodness.statistic = "deviance";
        goodness.runs = "bootstrap replicates";
        goodness.y_axis = "replicates";
        draw_histogram_panel(cr, next_panel(), goodness);
    }
    if (d.has_class_test) {
        char p[64];
        given_tree_pvalue(p, sizeof p, d.class_test_pvalue);
        TestPanel ratio = {&d.ratios,  d.ratio,      p, "likelihood ratio, two classes against one",
                           kRatioBars, kRatioBarEdge};
        ratio.statistic = "likelihood ratio";
        ratio.runs = "bootstrap replicates";
        ratio.y_axis = "replicates";
        draw_histogram_panel(cr, next_panel(), ratio);
    }
}

// Cairo's write callback for both formats; closure is the string that collects the output. The
// length is passed on because image data may contain zero bytes.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

int figure_width(const FigureData& data) {
    const int base = data.has_bias ? kBiasFigureWidth : kFigureWidth;
    return base + kPanelWidth * ((data.has_goodness ? 1 : 0) + (data.has_class_test ? 1 : 0));
}

// Returns true once the file is written. On failure it returns false and sets *error, which must
// point to a string.
bool draw_figure(const FigureData& data, const std::string& path, std::string* error) {
    // Has to outlive the surface, which writes into it through append_bytes until it is finished.
    std::string bytes;
    cairo_surface_t* surface;
    const bool png = wants_png(path);
    if (png) {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, figure_width(data), kFigureHeight);
    } else {
        surface =
            cairo_svg_surface_create_for_stream(append_bytes, &bytes, figure_width(data), kFigureHeight);
    }
    cairo_t* cr = cairo_create(surface);
    draw_all(cr, data);
    // Cairo keeps the first error and ignores later drawing calls, even when the surface could not
    // be created, so one check after draw_all covers them.
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    if (status == CAIRO_STATUS_SUCCESS) {
        if (png) {
            status = cairo_surface_write_to_png_stream(surface, append_bytes, &bytes);
        } else {
            // An SVG surface writes out the rest of its document when finished, so bytes is
            // complete only after this call, and the status has to be read again.
            cairo_surface_finish(surface);
            status = cairo_surface_status(surface);
        }
    }
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS) {
        *error = "cannot draw " + path + ": " + cairo_status_to_string(status);
        return false;
    }
    // Reached only with a complete picture in memory, so a drawing error never touches a file
    // already at path.
    if (!tavrigen::write_file_atomically(path, bytes)) {
        *error = "cannot write " + path;
        return false;
    }
    return true;
}

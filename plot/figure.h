// plot/figure.h -- the figure of a run: the spectra on a log scale and a panel
// for each test (the histogram of its simulated statistics), laid out in a grid
// and drawn with cairo into a PDF, SVG or PNG file. The layout arithmetic
// (ticks, ranges, bins, panels) is in plain functions of its own.
#pragma once

#include <string>
#include <vector>

// ---- layout arithmetic ----

// The step 1, 2 or 5 times a power of ten that divides span into at most
// target intervals (the smallest such step). span <= 0 or not finite gives 1.
double nice_step(double span, int target);

// The multiples of step from lo to hi (both inclusive up to a rounding of
// step/1000), in increasing order. Each tick is formed as an integer times
// step, so labels come out clean (0.1 * 3, not 0.1 + 0.1 + 0.1).
std::vector<double> ticks_between(double lo, double hi, double step);

// Label of a tick at a spacing of step: as many decimals as step needs ("0.5",
// "250", "1000"); beyond a million in size the short exponent form ("2e+06").
// -0 prints as "0".
std::string tick_label(double value, double step);

// Ticks of the class axis 1..n: every class up to 12 classes, else class 1
// and the multiples of a nice step (about 8 intervals), leaving out a
// multiple that would crowd the tick of class 1.
std::vector<int> class_ticks(int n);

// The decades of a log axis: 10^lo to 10^hi, lo < hi, holding every positive
// finite value of the series, but reaching at most `below` decades under the
// smallest positive value of the first series (the observed counts), so a
// tiny expectation far out does not squeeze the data. No positive finite
// value at all gives 10^0 to 10^1.
struct DecadeRange {
    int lo = 0;
    int hi = 1;
};
DecadeRange decade_range(const std::vector<std::vector<float>>& series, int below);

// Counts of the finite values in `bins` equal bins from their smallest to
// their largest value; a value equal to the largest goes into the last bin.
// All values equal: a bin range of width 1 around them. No finite value:
// no bins (counts empty).
struct Histogram {
    double lo = 0.0;
    double width = 1.0;
    std::vector<int> counts;
    int max_count = 0;
};
Histogram make_histogram(const std::vector<float>& values, int bins);

// The x axis of a histogram panel: the bins, widened to take in the observed
// value when it lies outside them by at most the bins' own span, plus a
// margin of 3 percent of the span on each side. An observed value farther out
// would squeeze the bars into a sliver: the axis is then broken (beyond -1 for
// a value below the bins, +1 above), the bins keeping the main part and a
// short part at the same scale, centred on the observed value, standing
// beyond the break (far_lo to far_hi). A value that is not finite leaves the
// axis to the bins (beyond 0).
struct HistogramAxis {
    double lo = 0.0;
    double hi = 1.0;
    int beyond = 0;
    double far_lo = 0.0;
    double far_hi = 0.0;
};
HistogramAxis histogram_axis(const Histogram& h, float observed);

// Shares of the panel's width on a broken axis: the main part, the gap of the
// break, the far part.
constexpr double kMainShare = 0.80;
constexpr double kBreakShare = 0.05;

// Where value v stands across the panel, from 0 (left edge) to 1 (right
// edge); NaN when it lies in neither part of a broken axis.
double axis_position(const HistogramAxis& axis, double v);

// True when the values have a long upper tail that would squeeze the bulk of a
// linear histogram: at least 10 finite values, all of them and the observed
// value (when finite) above 0, the largest more than 10 times the median. The
// histogram then stands on a log axis.
bool long_tail(const std::vector<float>& values, float observed);

// Ticks of a log axis from 10^lo to 10^hi, as exponents: the whole decades,
// or 1, 2 and 5 times each power of ten when fewer than two decades fall in.
std::vector<double> log_ticks(double lo, double hi);

// "below 1/N" for a p-value of 0 from N simulated runs (none fitted worse
// than the data: the p-value is below 1/N), else the p-value with the given
// decimals. N below 1 or a p-value that is not 0 give the number.
std::string pvalue_text(float p, int decimals, int runs);

// The file format, by the suffix of the path in any case.
enum class FigureFormat { kPdf, kSvg, kPng, kUnknown };
FigureFormat figure_format(const std::string& path);

// The panels of a figure in a grid of two columns, each cell kCellWidth by
// kCellHeight under a title band of kTitleBand. With one test panel the
// spectrum and the test stand side by side; with more (or a spectrum legend
// too long for half the width) the spectrum takes the whole first row and
// the tests follow two to a row, in order. Rectangles are the plotting
// areas; titles, legends and labels sit around them inside their cell.
struct PanelRect {
    double x0 = 0.0, y0 = 0.0, x1 = 0.0, y1 = 0.0;
};
struct FigureLayout {
    int width = 0;
    int height = 0;
    PanelRect spectrum;
    std::vector<PanelRect> tests;
};
constexpr int kCellWidth = 600;
constexpr int kCellHeight = 440;
constexpr int kTitleBand = 60;
FigureLayout figure_layout(int tests, bool wide_spectrum);

// ---- drawing ----

// Everything the figure shows. Spectra: classes 1..n at index k-1.
struct FigureData {
    std::string name;  // the data set's, first in the title; "" for none
    int n = 0;
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
    std::vector<float> observed;
    std::vector<float> coalescent;
    std::vector<float> tree;
    float chi_obs = 0.0f;  // observed chi-square

    bool has_test = false;       // a neutrality test with simulated values
    std::string no_test_reason;  // a second line under "no neutrality test in this run"
    std::vector<float> chis;     // simulated values, non-finite ones included
    float pvalue = 0.0f;
    int pvalue_decimals = 3;  // 2 when it comes only from the p-value file

    // The sampling-bias test: a fourth series in the spectrum panel and a third panel.
    bool has_bias = false;
    float theta_b = 0.0f;
    float rho_b = 0.0f;
    float core_b = 0.0f;
    std::vector<float> biased;     // expectation under sampling bias, core_b in class n
    float bias_chi_obs = 0.0f;     // observed chi-square against it
    std::vector<float> bias_chis;  // simulated values, non-finite ones included
    float bias_pvalue = 0.0f;      // NaN when the test did not run to its end
    int bias_runs = 0;             // the runs it was set to

    // The two-class fit of -k 2: one more series in the spectrum panel.
    bool has_two_classes = false;
    std::vector<float> two_classes;  // the two-class expectation on the tree, core in class n

    // The bootstrap tests given the tree, each a panel of its own after the others: the
    // goodness of fit (-G) and the likelihood ratio of two classes against one (-k 2).
    bool has_goodness = false;
    float deviance = 0.0f;         // of the data against its one-class fit
    std::vector<float> deviances;  // the replicates', non-finite ones included
    float goodness_pvalue = 0.0f;
    bool has_class_test = false;
    float ratio = 0.0f;         // 2 (ln L2 - ln L1) of the data
    std::vector<float> ratios;  // the replicates', non-finite ones included
    float class_test_pvalue = 0.0f;
};

// The layout of the figure of data: its test panels and whether the spectrum
// spans the first row.
FigureLayout layout_of(const FigureData& data);

// Draws the figure and writes it to path in the format of its suffix (SVG
// for an unknown one; the program refuses those before). The picture is made in memory and goes to a
// temporary file beside path, renamed over it only when whole: a failure leaves whatever stood at path as it
// was, and nothing else behind. Returns true, or false with *error set ("cannot write <path>" or cairo's
// reason).
bool draw_figure(const FigureData& data, const std::string& path, std::string* error);

// plot/figure.h -- the figure of a run: the spectra on a log scale beside
// the histogram of the simulated chi-square values (and that of the
// sampling-bias test, when the run had one), drawn with cairo into an SVG
// or PNG file. The layout arithmetic (ticks, ranges, bins) is in
// plain functions of its own.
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

// The x range of the histogram panel: the bins, widened to take in the
// observed value when it lies outside them by at most the bins' own span,
// plus a margin of 3 percent of the span on each side. An observed value
// farther out would squeeze the bars into a sliver: the range then stays
// the bins' and *beyond is -1 (below) or +1 (above), else 0 (also when the
// value is not finite).
void histogram_axis(const Histogram& h, float observed, double* lo, double* hi, int* beyond);

// True when path ends in ".png", in any case.
bool wants_png(const std::string& path);

// ---- drawing ----

// Everything the figure shows. Spectra: classes 1..n at index k-1.
struct FigureData {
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

// Figure size, in pixels for PNG and points for SVG; wider by one panel width
// with the sampling-bias test's panel and with each test given the tree.
constexpr int kFigureWidth = 1200;
constexpr int kBiasFigureWidth = 1800;
constexpr int kPanelWidth = 600;
constexpr int kFigureHeight = 500;
int figure_width(const FigureData& data);

// Draws the figure and writes it to path, PNG when wants_png(path), else
// SVG. The picture is made in memory and goes to a temporary file beside
// path, renamed over it only when whole: a failure leaves whatever stood at
// path as it was, and nothing else behind. Returns true, or
// false with *error set ("cannot write <path>" or cairo's reason).
bool draw_figure(const FigureData& data, const std::string& path, std::string* error);

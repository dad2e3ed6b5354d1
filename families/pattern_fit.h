// families/pattern_fit.h -- theta and rho by maximum likelihood on the families' presence
// patterns, with one class of genes or two.
//
// The observed families are a Poisson process over patterns: the log-likelihood is the sum of
// their log intensities less the total intensity of the patterns that can be observed (up to a
// constant for families that share a pattern). It holds the spectrum's likelihood and, beyond it,
// which genomes each family is in: theta at a given rho is the same closed form as for the
// spectrum (the families counted over the expected number per unit of theta), rho is what the
// patterns sharpen. As in the spectrum's fit, the families of all n genomes are left out unless
// include_core is set (the core cannot be told from them).
//
// The intervals are Wald intervals on the log scale from the observed information (numerical
// second derivatives in ln theta and ln rho); where the tree's time scale was estimated from its
// branching times, ln theta and ln rho also carry that estimate's error, the variance of the log
// of a Gamma(n-1, 1/(n-1)) (estimation/time_scale.h): the two errors are independent.
#pragma once

#include <vector>

#include "families/gain_tree.h"
#include "families/pattern_intensity.h"

namespace tavrigen {

struct PatternFitData {
    const GainTree* tree = nullptr;
    std::vector<const FamilySpan*> families;  // the families the likelihood holds
    bool include_core = false;                // the pattern of all n genomes counts
    bool time_scale_estimated = false;        // the default scaling: add the unit's error to the intervals
};

// The families of spans that the likelihood holds: all, or all but those of n genomes.
[[nodiscard]] PatternFitData pattern_fit_data(const GainTree& tree, const std::vector<FamilySpan>& spans,
                                              bool include_core, bool time_scale_estimated);

struct RateInterval {
    double lower = 0.0;
    double upper = 0.0;
};

struct PatternClass {
    double theta = 0.0;
    double rho = 0.0;
    RateInterval theta_interval;  // 95 %; NaN ends where the information is not negative definite
    RateInterval rho_interval;
};

struct PatternFit {
    bool fitted = false;  // a maximum inside the searched range of rho was found
    double log_likelihood = 0.0;
    std::vector<PatternClass> classes;  // one or two; two ordered by rho, the larger first
};

// ln L(theta, rho) per the file comment (each class's theta and rho).
[[nodiscard]] double pattern_log_likelihood(const PatternFitData& data,
                                            const std::vector<PatternClass>& classes);

// One class, from loss rate rho0 (Brent's method on ln rho in 1e-6..1e6, theta at its best).
[[nodiscard]] PatternFit fit_patterns_one_class(const PatternFitData& data, double rho0);

// Two classes from the starts given (pairs of loss rates; the better end is kept): the simplex
// on (ln rho1, ln rho2), the thetas at their best for each pair (by expectation-maximisation).
[[nodiscard]] PatternFit fit_patterns_two_classes(const PatternFitData& data,
                                                  const std::vector<std::pair<double, double>>& starts);

}  // namespace tavrigen

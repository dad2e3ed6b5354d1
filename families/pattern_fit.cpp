// families/pattern_fit.cpp -- maximum likelihood on the presence patterns, and its intervals.
#include "families/pattern_fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_linalg.h>
#include <gsl/gsl_multimin.h>
#include <gsl/gsl_sf_psi.h>

#include "estimation/log_rho_bracket.h"
#include "simulation/gsl_handles.h"

namespace tavrigen {

namespace {

// Fits a Poisson model of one or two gene classes to the presence patterns of gene families and
// gives each theta and rho an interval. Both fits search over ln rho alone: at each trial value
// rho_terms supplies the families' log intensities and the observable total, and the thetas are
// then put at their best, in closed form for one class and by iteration for two. At the maximum,
// second differences of the log-likelihood are inverted by covariance_of and turned into intervals
// by log_wald. The data must come from pattern_fit_data, whose choice of families has to agree
// with the total that rho_terms uses.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLowestLogRho = -13.815510557964274;  // ln 1e-6
constexpr double kHighestLogRho = 13.815510557964274;
// Second differences divide by the square of this step, 1e-6, so rounding error in the
// log-likelihood is magnified about a millionfold. A smaller step magnifies it further, a larger
// one blurs the curvature.
constexpr double kStep = 1e-3;  // of ln rho, for the second derivatives
constexpr double kZ95 = 1.959963984540054;

// The likelihood's pieces at one rho: each family's log intensity per unit of theta, and the
// total over the patterns that can be observed.
struct RhoTerms {
    // In the order of data.families, so index f is the same family in the terms of every class.
    std::vector<double> log_intensity;
    double total = 0.0;
};

RhoTerms rho_terms(const PatternFitData& data, double rho) {
    RhoTerms t;
    const PatternRates rates = pattern_rates(*data.tree, rho);
    t.log_intensity.reserve(data.families.size());
    for (const FamilySpan* f : data.families) t.log_intensity.push_back(log_pattern_intensity(rates, *f));
    // Without the core, patterns present in all genomes are taken out of the total here, just as
    // pattern_fit_data leaves out such families. Changing one without the other would bias theta.
    t.total = rates.total - (data.include_core ? 0.0 : all_genomes_intensity(*data.tree, rates));
    return t;
}

double sum_of(const std::vector<double>& v) {
    double s = 0.0;
    for (const double x : v) s += x;
    return s;
}

// The one-class profile at ln rho: theta at its best, F / total.
double one_class_profile(const PatternFitData& data, double log_rho, double* theta) {
    const RhoTerms t = rho_terms(data, std::exp(log_rho));
    const double count = static_cast<double>(data.families.size());
    // Setting the derivative of F ln theta - theta * total to zero gives F / total. The expected
    // count theta * total is then F itself, which is why the return value subtracts count: 100
    // families and a total of 50 give theta = 2 and 2 * 50 = 100.
    const double best = count / t.total;
    if (theta != nullptr) *theta = best;
    return count * std::log(best) + sum_of(t.log_intensity) - count;
}

// The log-likelihood of two classes with weights e^a1, e^a2 from their terms.
double two_class_value(const RhoTerms& one, const RhoTerms& two, double a1, double a2) {
    double sum = 0.0;
    for (size_t f = 0; f < one.log_intensity.size(); ++f) {
        const double x = a1 + one.log_intensity[f];
        const double y = a2 + two.log_intensity[f];
        // The larger term is factored out so that tiny intensities do not underflow. With x = -800
        // and y = -801 both exponentials would be 0, but here the sum is -800 + ln(1 + e^-1),
        // about -799.69.
        const double top = std::max(x, y);
        sum += top + std::log(std::exp(x - top) + std::exp(y - top));
    }
    return sum - std::exp(a1) * one.total - std::exp(a2) * two.total;
}

// The thetas at their best for the two classes' terms (expectation-maximisation: each family's
// share of class 1, then each theta its class's families over its total).
void best_thetas(const RhoTerms& one, const RhoTerms& two, double* theta1, double* theta2) {
    const double count = static_cast<double>(one.log_intensity.size());
    // Starts with the families split evenly: each class is expected to hold half of them.
    double t1 = 0.5 * count / one.total;
    double t2 = 0.5 * count / two.total;
    // Each family's class-1 odds per unit of the thetas' ratio, scaled against overflow.
    std::vector<double> ratio(one.log_intensity.size());
    for (size_t f = 0; f < ratio.size(); ++f)
        ratio[f] = std::exp(std::clamp(one.log_intensity[f] - two.log_intensity[f], -700.0, 700.0));
    for (int iteration = 0; iteration < 2000; ++iteration) {
        double share = 0.0;
        const double odds = t1 / t2;
        // The chance that a family belongs to class 1, given the current thetas. At equal thetas,
        // a family three times as intense under class 1 adds 3 / (1 + 3) = 0.75 to its share.
        for (const double r : ratio) share += odds * r / (1.0 + odds * r);
        // The floors keep both thetas above 0 when one class loses all its families, since the
        // next round divides by t2 and the caller takes the logarithm of both.
        const double n1 = std::max(share, 1e-300);
        const double n2 = std::max(count - share, 1e-300);
        const double next1 = n1 / one.total;
        const double next2 = n2 / two.total;
        // Both changes are judged relative to the theta itself, so a very small class must settle
        // as closely as a large one. If the rounds run out first, the last values are used with no
        // signal to the caller.
        const bool settled = std::fabs(next1 - t1) <= 1e-12 * t1 && std::fabs(next2 - t2) <= 1e-12 * t2;
        t1 = next1;
        t2 = next2;
        if (settled) break;
    }
    *theta1 = t1;
    *theta2 = t2;
}

// The two-class log-likelihood at ln rho x1 and x2 with the thetas at their best. Both theta
// pointers are written unconditionally, so unlike in one_class_profile neither may be null.
double two_class_profile(const PatternFitData& data, double x1, double x2, double* theta1, double* theta2) {
    const RhoTerms one = rho_terms(data, std::exp(x1));
    const RhoTerms two = rho_terms(data, std::exp(x2));
    best_thetas(one, two, theta1, theta2);
    return two_class_value(one, two, std::log(*theta1), std::log(*theta2));
}

// The variance of ln of the estimated time unit over the true one (Gamma(n-1, 1/(n-1))).
double unit_log_variance(const PatternFitData& data) {
    if (!data.time_scale_estimated || data.tree->leaves < 2) return 0.0;
    // The logarithm of a Gamma variable has the trigamma of its shape as variance, whatever its
    // scale. For 11 leaves this is trigamma(10), about 0.105, a standard deviation of about 0.32
    // in ln theta and ln rho.
    return gsl_sf_psi_1_int(data.tree->leaves - 1);
}

// The variance is that of the estimate's logarithm, so the interval is symmetric in ratio and its
// ends stay positive. An estimate of 2 with variance 0.04 has half = 0.392 and runs from about
// 1.35 to 2.96. A negative, NaN or infinite variance gives NaN at both ends.
RateInterval log_wald(double estimate, double variance) {
    if (!(variance >= 0.0) || !std::isfinite(variance)) return {kNaN, kNaN};
    const double half = kZ95 * std::sqrt(variance);
    return {estimate * std::exp(-half), estimate * std::exp(half)};
}

// -H^-1 for a symmetric matrix of size k (row-major); false where H is not negative definite.
bool covariance_of(std::vector<double> hessian, int k, std::vector<double>* covariance) {
    // The matrix is taken by value because the view below works on its storage: the factor and
    // then the inverse overwrite it in place.
    for (double& h : hessian) h = -h;
    gsl_matrix_view m = gsl_matrix_view_array(hessian.data(), static_cast<size_t>(k), static_cast<size_t>(k));
    // A matrix that is not positive definite is an expected outcome here, and GSL's default
    // handler would abort the program on it. The earlier handler is put back before either return.
    gsl_error_handler_t* old = gsl_set_error_handler_off();
    const int status = gsl_linalg_cholesky_decomp1(&m.matrix);
    if (status == 0) gsl_linalg_cholesky_invert(&m.matrix);
    gsl_set_error_handler(old);
    if (status != 0) return false;
    *covariance = hessian;
    return true;
}

}  // namespace

PatternFitData pattern_fit_data(const GainTree& tree, const std::vector<FamilySpan>& spans, bool include_core,
                                bool time_scale_estimated) {
    PatternFitData data;
    data.tree = &tree;
    data.include_core = include_core;
    data.time_scale_estimated = time_scale_estimated;
    // Addresses are kept, not copies, so the tree and the vector of spans must outlive the data,
    // and the vector must not be resized meanwhile.
    for (const FamilySpan& s : spans)
        if (include_core || s.genomes < tree.leaves) data.families.push_back(&s);
    return data;
}

// Works for a given number of classes by the same factoring out of the largest term as
// two_class_value, with nothing maximised. A class with theta 0 adds nothing as long as another
// class gives the family a finite term.
double pattern_log_likelihood(const PatternFitData& data, const std::vector<PatternClass>& classes) {
    std::vector<RhoTerms> terms;
    for (const PatternClass& c : classes) terms.push_back(rho_terms(data, c.rho));
    double sum = 0.0;
    for (size_t f = 0; f < data.families.size(); ++f) {
        double top = -std::numeric_limits<double>::infinity();
        for (size_t c = 0; c < classes.size(); ++c)
            top = std::max(top, std::log(classes[c].theta) + terms[c].log_intensity[f]);
        double inner = 0.0;
        for (size_t c = 0; c < classes.size(); ++c)
            inner += std::exp(std::log(classes[c].theta) + terms[c].log_intensity[f] - top);
        sum += top + std::log(inner);
    }
    for (size_t c = 0; c < classes.size(); ++c) sum -= classes[c].theta * terms[c].total;
    return sum;
}

PatternFit fit_patterns_one_class(const PatternFitData& data, double rho0) {
    PatternFit fit;
    // Written as a negation so that a NaN rho0 is turned away too.
    if (data.families.empty() || !(rho0 > 0.0)) return fit;
    // Minus the profile on ln rho, bracketed from ln rho0 and refined as the spectrum's fits are;
    // beyond 1e-6..1e6 it has no value, which ends the bracket's search there.
    gsl_function function;
    function.function = [](double x, void* p) -> double {
        if (x < kLowestLogRho || x > kHighestLogRho) return std::numeric_limits<double>::infinity();
        return -one_class_profile(*static_cast<const PatternFitData*>(p), x, nullptr);
    };
    function.params = const_cast<void*>(static_cast<const void*>(&data));
    LogRhoBracket bracket;
    double x = 0.0;
    double minus_profile = 0.0;
    if (!bracket_log_rho(function, std::clamp(std::log(rho0), kLowestLogRho, kHighestLogRho), &bracket) ||
        !brent_log_rho(function, bracket, 1e-9, 200, &x, &minus_profile))
        return fit;

    PatternClass c;
    // The search passed no place for theta, so the profile is evaluated once more at the maximum
    // to obtain it.
    fit.log_likelihood = one_class_profile(data, x, &c.theta);
    c.rho = std::exp(x);
    fit.fitted = true;
    // The information in (ln theta, ln rho): d2/da2 = -F; d2/dadb = -theta dT/db; d2/db2 from
    // the log intensities' and the total's second differences.
    const RhoTerms lo_terms = rho_terms(data, std::exp(x - kStep));
    const RhoTerms at_terms = rho_terms(data, std::exp(x));
    const RhoTerms hi_terms = rho_terms(data, std::exp(x + kStep));
    const double count = static_cast<double>(data.families.size());
    const double dt = (hi_terms.total - lo_terms.total) / (2.0 * kStep);
    const double d2t = (hi_terms.total - 2.0 * at_terms.total + lo_terms.total) / (kStep * kStep);
    const double d2g = (sum_of(hi_terms.log_intensity) - 2.0 * sum_of(at_terms.log_intensity) +
                        sum_of(lo_terms.log_intensity)) /
                       (kStep * kStep);
    // Row by row in the order ln theta, ln rho, so cov[0] and cov[3] below are their variances.
    // The first entry is -theta * total, which equals -count at the maximum.
    const std::vector<double> hessian = {-count, -c.theta * dt, -c.theta * dt, d2g - c.theta * d2t};
    std::vector<double> cov;
    const double unit = unit_log_variance(data);
    if (covariance_of(hessian, 2, &cov)) {
        // The time unit's error adds to the variance of both logarithms. When the matrix cannot be
        // inverted the intervals are NaN, but the fit still counts as fitted.
        c.theta_interval = log_wald(c.theta, cov[0] + unit);
        c.rho_interval = log_wald(c.rho, cov[3] + unit);
    } else {
        c.theta_interval = c.rho_interval = {kNaN, kNaN};
    }
    fit.classes.push_back(c);
    return fit;
}

PatternFit fit_patterns_two_classes(const PatternFitData& data,
                                    const std::vector<std::pair<double, double>>& starts) {
    PatternFit best;
    if (data.families.empty()) return best;
    struct Params {
        const PatternFitData* data;
    } params{&data};
    gsl_multimin_function function;
    // The simplex moves in (ln rho1, ln rho2) only; the thetas are solved anew at each point,
    // which keeps the search in two dimensions instead of four.
    function.n = 2;
    function.params = &params;
    function.f = [](const gsl_vector* v, void* p) {
        const double x1 = gsl_vector_get(v, 0);
        const double x2 = gsl_vector_get(v, 1);
        if (x1 < kLowestLogRho || x1 > kHighestLogRho || x2 < kLowestLogRho || x2 > kHighestLogRho)
            return std::numeric_limits<double>::infinity();
        double t1 = 0.0;
        double t2 = 0.0;
        const double value = two_class_profile(*static_cast<Params*>(p)->data, x1, x2, &t1, &t2);
        // Infinity stands for a point without a usable value, so the simplex turns away from it
        // and a NaN never enters its comparisons.
        return std::isfinite(value) ? -value : std::numeric_limits<double>::infinity();
    };
    double best_value = -std::numeric_limits<double>::infinity();
    double best_x[2] = {0.0, 0.0};
    for (const auto& [r1, r2] : starts) {
        if (!(r1 > 0.0) || !(r2 > 0.0)) continue;
        gsl_vector* x = gsl_vector_alloc(2);
        gsl_vector* size = gsl_vector_alloc(2);
        gsl_vector_set(x, 0, std::log(r1));
        gsl_vector_set(x, 1, std::log(r2));
        gsl_vector_set_all(size, 0.5);
        gsl_multimin_fminimizer* m = gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, 2);
        gsl_multimin_fminimizer_set(m, &function, x, size);
        for (int iteration = 0; iteration < 400; ++iteration) {
            // An error ends this start only; the best point it reached still competes with those
            // of the other starts.
            if (gsl_multimin_fminimizer_iterate(m) != 0) break;
            if (gsl_multimin_test_size(gsl_multimin_fminimizer_size(m), 1e-6) == GSL_SUCCESS) break;
        }
        const double value = -gsl_multimin_fminimizer_minimum(m);
        if (value > best_value) {
            best_value = value;
            best_x[0] = gsl_vector_get(gsl_multimin_fminimizer_x(m), 0);
            best_x[1] = gsl_vector_get(gsl_multimin_fminimizer_x(m), 1);
        }
        gsl_multimin_fminimizer_free(m);
        gsl_vector_free(x);
        gsl_vector_free(size);
    }
    if (!std::isfinite(best_value)) return best;
    // The likelihood is the same with the classes exchanged, so they are put in order of rho, the
    // larger first. This comes before the thetas are computed, which keeps each theta with its own
    // rho.
    if (best_x[0] < best_x[1]) std::swap(best_x[0], best_x[1]);
    double theta[2];
    best.log_likelihood = two_class_profile(data, best_x[0], best_x[1], &theta[0], &theta[1]);
    best.fitted = true;

    // The information in (ln theta1, ln rho1, ln theta2, ln rho2) by central differences; the
    // thetas' steps need no new intensities.
    const RhoTerms one[3] = {rho_terms(data, std::exp(best_x[0] - kStep)),
                             rho_terms(data, std::exp(best_x[0])),
                             rho_terms(data, std::exp(best_x[0] + kStep))};
    // Six evaluations of rho_terms, three per class, serve all the differences below; the tree
    // calculation is not repeated for each matrix entry.
    const RhoTerms two[3] = {rho_terms(data, std::exp(best_x[1] - kStep)),
                             rho_terms(data, std::exp(best_x[1])),
                             rho_terms(data, std::exp(best_x[1] + kStep))};
    const double a[2] = {std::log(theta[0]), std::log(theta[1])};
    // value(d) with d the steps (in units of kStep, -1..1) of a1, x1, a2, x2.
    const auto value = [&](const int d[4]) {
        // A step of -1, 0 or 1 in ln rho picks entry 0, 1 or 2 of the stored terms. For d = {1,
        // -1, 0, 0}, ln theta1 rises by 0.001 and class 1 uses one[0], while class 2 stays at its
        // maximum.
        return two_class_value(one[d[1] + 1], two[d[3] + 1], a[0] + d[0] * kStep, a[1] + d[2] * kStep);
    };
    std::vector<double> hessian(16, 0.0);
    for (int i = 0; i < 4; ++i) {
        for (int j = i; j < 4; ++j) {
            double h = 0.0;
            if (i == j) {
                int plus[4] = {0, 0, 0, 0};
                int minus[4] = {0, 0, 0, 0};
                const int zero[4] = {0, 0, 0, 0};
                plus[i] = 1;
                minus[i] = -1;
                h = (value(plus) - 2.0 * value(zero) + value(minus)) / (kStep * kStep);
            } else {
                double sum = 0.0;
                for (const int si : {1, -1})
                    for (const int sj : {1, -1}) {
                        int d[4] = {0, 0, 0, 0};
                        d[i] = si;
                        d[j] = sj;
                        // The signs give f(+,+) - f(+,-) - f(-,+) + f(-,-), which over 4 kStep^2
                        // is the mixed second derivative.
                        sum += si * sj * value(d);
                    }
                h = sum / (4.0 * kStep * kStep);
            }
            hessian[static_cast<size_t>(i * 4 + j)] = hessian[static_cast<size_t>(j * 4 + i)] = h;
        }
    }
    std::vector<double> cov;
    const bool informative = covariance_of(hessian, 4, &cov);
    const double unit = unit_log_variance(data);
    for (int c = 0; c < 2; ++c) {
        PatternClass k;
        k.theta = theta[c];
        k.rho = std::exp(best_x[c]);
        if (informative) {
            // Class c has its ln theta at row 2c and its ln rho at row 2c + 1, so the diagonal
            // entries read are 0 and 5 for the first class, 10 and 15 for the second.
            k.theta_interval = log_wald(k.theta, cov[static_cast<size_t>((2 * c) * 4 + 2 * c)] + unit);
            k.rho_interval = log_wald(k.rho, cov[static_cast<size_t>((2 * c + 1) * 4 + 2 * c + 1)] + unit);
        } else {
            k.theta_interval = k.rho_interval = {kNaN, kNaN};
        }
        best.classes.push_back(k);
    }
    return best;
}

}  // namespace tavrigen

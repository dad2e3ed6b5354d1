// estimation/two_class.cpp -- the one- and two-class fits in double and the test between them.
#include "estimation/two_class.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multimin.h>

#include "estimation/bootstrap.h"
#include "estimation/extended_likelihood.h"
#include "estimation/goodness_of_fit.h"
#include "estimation/log_rho_bracket.h"
#include "estimation/spectrum_table.h"
#include "simulation/gsl_handles.h"

namespace tavrigen {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The grid of loss rates is the table's (estimation/spectrum_table.h): kGridPoints from 0.01 to
// 1000 on a tree whose leaves lie up to 4 from leaf 0, in proportion for other trees.
// The search stays within a decade beyond the grid: further out a class holds no genes
// in any class but n (or 1), and the likelihood is flat.
constexpr double kBeyondGrid = 2.302585092994046;  // ln 10
// A slow class within a node's step of the search's lowest ln rho is taken to lie at that edge.
constexpr double kEdgeWidth = kGridStep / kNodesPerGridStep;
// The simplex on (log rho1, log rho2): first steps of 0.3, done below a size of 1e-5, restarted
// while it gains more than 1e-6 in log-likelihood.
constexpr double kSimplexStep = 0.3;
constexpr double kSimplexSize = 1e-5;
constexpr size_t kSimplexIterations = 400;
constexpr int kSimplexRestarts = 10;
constexpr double kRestartGain = 1e-6;
// Grid pairs the simplex starts from, besides the one-class split.
constexpr int kGridStarts = 3;
// The inner Newton iterations for the two weights.
constexpr int kNewtonIterations = 100;

double observed_total(const FitData& data) {
    double total = 0.0;
    for (int k = 0; k < likelihood_classes(data); ++k)
        total += static_cast<double>(data.gfs[static_cast<size_t>(k)]);
    return total;
}

// The log-likelihood without the constant: sum obs ln(mean) - mean.
double kernel(const FitData& data, const std::vector<double>& means) {
    double sum = 0.0;
    for (int k = 0; k < likelihood_classes(data); ++k) {
        const double x = static_cast<double>(data.gfs[static_cast<size_t>(k)]);
        const double m = means[static_cast<size_t>(k)];
        if (!std::isfinite(m) || m < 0.0) return -kInfinity;
        if (x == 0.0) {
            sum -= m;
        } else {
            if (!(m > 0.0)) return -kInfinity;
            sum += x * std::log(m) - m;
        }
    }
    return sum;
}

// The best non-negative weights (w1, w2) of shapes s1, s2 for the data: a concave maximum.
struct Weights {
    double w1 = 0.0;
    double w2 = 0.0;
    double value = -kInfinity;  // the kernel there
};

double weighted_kernel(const FitData& data, const std::vector<double>& s1, const std::vector<double>& s2,
                       double w1, double w2, std::vector<double>* means) {
    for (size_t k = 0; k < s1.size(); ++k) (*means)[k] = w1 * s1[k] + w2 * s2[k];
    return kernel(data, *means);
}

// The kernel's derivative at the means given along the weight of shape `other`:
// sum (obs / mean - 1) other.
double inward_slope(const FitData& data, const std::vector<double>& means, const std::vector<double>& other) {
    double slope = 0.0;
    for (int k = 0; k < likelihood_classes(data); ++k) {
        const size_t i = static_cast<size_t>(k);
        const double x = static_cast<double>(data.gfs[i]);
        slope += (x == 0.0 ? -1.0 : x / means[i] - 1.0) * other[i];
    }
    return slope;
}

Weights best_weights(const FitData& data, const std::vector<double>& s1, const std::vector<double>& s2) {
    const int classes = likelihood_classes(data);
    const double total = observed_total(data);
    std::vector<double> means(s1.size());
    double sum1 = 0.0;
    double sum2 = 0.0;
    for (int k = 0; k < classes; ++k) {
        sum1 += s1[static_cast<size_t>(k)];
        sum2 += s2[static_cast<size_t>(k)];
    }
    Weights best;
    // The boundary: one class alone, at its closed-form weight (the means' total is the data's).
    // Where the kernel falls as the other class comes in, that point is the maximum over the
    // whole quadrant (the kernel is concave), and no interior search is needed.
    if (sum1 > 0.0 && std::isfinite(sum1)) {
        const double w = total / sum1;
        const double v = weighted_kernel(data, s1, s2, w, 0.0, &means);
        if (v > best.value) best = {w, 0.0, v};
        if (std::isfinite(v) && !(inward_slope(data, means, s2) > 0.0)) return best;
    }
    if (sum2 > 0.0 && std::isfinite(sum2)) {
        const double w = total / sum2;
        const double v = weighted_kernel(data, s1, s2, 0.0, w, &means);
        if (v > best.value) best = {0.0, w, v};
        if (std::isfinite(v) && !(inward_slope(data, means, s1) > 0.0)) return best;
    }
    if (!(sum1 > 0.0 && sum2 > 0.0 && std::isfinite(sum1) && std::isfinite(sum2))) return best;

    // The interior, by Newton's method from an even split, each step halved until it stays
    // positive and does not lose; where the maximum lies on the boundary the steps leave the
    // quadrant and the boundary point above stands.
    double w1 = 0.5 * total / sum1;
    double w2 = 0.5 * total / sum2;
    double value = weighted_kernel(data, s1, s2, w1, w2, &means);
    for (int it = 0; it < kNewtonIterations && std::isfinite(value); ++it) {
        double g1 = 0.0, g2 = 0.0, h11 = 0.0, h12 = 0.0, h22 = 0.0;
        for (int k = 0; k < classes; ++k) {
            const size_t i = static_cast<size_t>(k);
            const double x = static_cast<double>(data.gfs[i]);
            const double m = means[i];
            const double r = x / m;
            g1 += (r - 1.0) * s1[i];
            g2 += (r - 1.0) * s2[i];
            const double c = r / m;
            h11 += c * s1[i] * s1[i];
            h12 += c * s1[i] * s2[i];
            h22 += c * s2[i] * s2[i];
        }
        // The step solves (-H) d = g; -H is positive semi-definite.
        const double det = h11 * h22 - h12 * h12;
        if (!(det > 1e-14 * h11 * h22)) break;
        const double d1 = (h22 * g1 - h12 * g2) / det;
        const double d2 = (h11 * g2 - h12 * g1) / det;
        const double predicted = 0.5 * (g1 * d1 + g2 * d2);
        double step = 1.0;
        bool moved = false;
        for (int halving = 0; halving < 40; ++halving, step *= 0.5) {
            const double a = w1 + step * d1;
            const double b = w2 + step * d2;
            if (!(a > 0.0 && b > 0.0)) continue;
            const double v = weighted_kernel(data, s1, s2, a, b, &means);
            if (v >= value) {
                w1 = a;
                w2 = b;
                value = v;
                moved = true;
                break;
            }
        }
        if (!moved) break;
        if (predicted < 1e-12 * (1.0 + std::fabs(value))) break;
    }
    weighted_kernel(data, s1, s2, w1, w2, &means);
    if (value > best.value) best = {w1, w2, value};
    return best;
}

// The profile of the two-class likelihood over (ln rho1, ln rho2), the shapes from the tree's table.
struct TwoClassProfile {
    const FitData* data;
    const UnitSpectrumTable* table;
    double lowest;  // ln rho bounds of the search
    double highest;
    std::vector<double> s1;
    std::vector<double> s2;
    // The shapes of the last points asked: the simplex moves one corner at a time.
    std::vector<std::pair<double, std::vector<double>>> recent;

    const std::vector<double>& shape(double log_rho) {
        for (const auto& entry : recent)
            if (entry.first == log_rho) return entry.second;
        if (recent.size() >= 8) recent.erase(recent.begin());
        recent.emplace_back(log_rho, std::vector<double>());
        table->shape(log_rho, &recent.back().second);
        return recent.back().second;
    }

    // The negative kernel at its best weights; +infinity outside the bounds.
    double value(double u1, double u2, Weights* at = nullptr) {
        if (!(u1 >= lowest && u1 <= highest && u2 >= lowest && u2 <= highest)) return kInfinity;
        s1 = shape(u1);
        s2 = shape(u2);
        const Weights w = best_weights(*data, s1, s2);
        if (at) *at = w;
        return std::isfinite(w.value) ? -w.value : kInfinity;
    }
};

double profile_for_gsl(const gsl_vector* x, void* params) {
    return static_cast<TwoClassProfile*>(params)->value(gsl_vector_get(x, 0), gsl_vector_get(x, 1));
}

struct PairPoint {
    double u1 = 0.0;
    double u2 = 0.0;
    double value = kInfinity;
};

PairPoint simplex_once(TwoClassProfile& p, const PairPoint& start) {
    GslVectorHandle x(gsl_vector_alloc(2));
    gsl_vector_set(x.get(), 0, start.u1);
    gsl_vector_set(x.get(), 1, start.u2);
    GslVectorHandle step(gsl_vector_alloc(2));
    gsl_vector_set_all(step.get(), kSimplexStep);
    gsl_multimin_function f;
    f.n = 2;
    f.f = profile_for_gsl;
    f.params = &p;
    GslMinimizerHandle m(gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, 2));
    if (gsl_multimin_fminimizer_set(m.get(), &f, x.get(), step.get()) != GSL_SUCCESS) return start;
    for (size_t i = 0; i < kSimplexIterations; ++i) {
        if (gsl_multimin_fminimizer_iterate(m.get()) != GSL_SUCCESS) break;
        if (gsl_multimin_test_size(gsl_multimin_fminimizer_size(m.get()), kSimplexSize) == GSL_SUCCESS) break;
    }
    const gsl_vector* best = gsl_multimin_fminimizer_x(m.get());
    PairPoint end{gsl_vector_get(best, 0), gsl_vector_get(best, 1), 0.0};
    end.value = p.value(end.u1, end.u2);
    return end.value < start.value ? end : start;
}

PairPoint simplex_search(TwoClassProfile& p, PairPoint best) {
    for (int r = 0; r < kSimplexRestarts; ++r) {
        const PairPoint next = simplex_once(p, best);
        const double gain = best.value - next.value;
        if (next.value < best.value) best = next;
        if (!(gain > kRestartGain)) break;
    }
    return best;
}

// The one-class profile: the negative kernel at the best theta for ln rho.
struct OneClassProfile {
    const FitData* data;
    const UnitSpectrumTable* table;
    double value(double u, OneClassFit* at = nullptr) const {
        std::vector<double> s;
        table->shape(u, &s);
        double sum = 0.0;
        for (int k = 0; k < likelihood_classes(*data); ++k) sum += s[static_cast<size_t>(k)];
        if (!(sum > 0.0 && std::isfinite(sum))) return kInfinity;
        const double theta = observed_total(*data) / sum;
        for (double& x : s) x *= theta;
        const double v = kernel(*data, s);
        if (at) {
            at->theta = theta;
            at->rho = std::exp(u);
            at->means = std::move(s);
        }
        return std::isfinite(v) ? -v : kInfinity;
    }
};

double one_class_for_gsl(double u, void* params) { return static_cast<OneClassProfile*>(params)->value(u); }

}  // namespace

std::vector<double> unit_spectrum(const Tree& tree, double rho) {
    std::vector<long double> S;
    tree_spectrum_extended(tree, static_cast<long double>(rho), &S);
    std::vector<double> out(S.size());
    for (size_t k = 0; k < S.size(); ++k) out[k] = static_cast<double>(S[k] / static_cast<long double>(rho));
    return out;
}

double poisson_log_likelihood(const FitData& data, const std::vector<double>& means) {
    return kernel(data, means) - log_factorial_sum(data);
}

OneClassFit fit_one_class(const FitData& data, double rho0) {
    const UnitSpectrumTable table(*data.tree);
    return fit_one_class(data, table, rho0);
}

OneClassFit fit_one_class(const FitData& data, const UnitSpectrumTable& table, double rho0) {
    OneClassFit fit;
    if (!(rho0 > 0.0) || !std::isfinite(rho0)) return fit;
    OneClassProfile p{&data, &table};
    gsl_function F;
    F.function = one_class_for_gsl;
    F.params = &p;
    LogRhoBracket b;
    if (!bracket_log_rho(F, std::log(rho0), &b)) return fit;
    double best_u = b.middle;
    double x = 0.0;
    double f_x = 0.0;
    if (brent_log_rho(F, b, 1e-8, 100, &x, &f_x) && f_x < b.f_middle) best_u = x;
    const double v = p.value(best_u, &fit);
    fit.estimated = std::isfinite(v);
    fit.log_likelihood = -v - log_factorial_sum(data);
    return fit;
}

TwoClassFit fit_two_classes(const FitData& data, const OneClassFit& one) {
    const UnitSpectrumTable table(*data.tree);
    return fit_two_classes(data, table, one);
}

TwoClassFit fit_two_classes(const FitData& data, const UnitSpectrumTable& table, const OneClassFit& one) {
    const double grid_low = table.origin();
    const double grid_high = grid_low + kGridStep * (kGridPoints - 1);
    TwoClassProfile p{&data, &table, grid_low - kBeyondGrid, grid_high + kBeyondGrid, {}, {}, {}};

    // The grid: every ordered pair of distinct loss rates, the shapes read once (nodes of the table).
    std::vector<double> u(kGridPoints);
    std::vector<std::vector<double>> shapes(kGridPoints);
    for (int i = 0; i < kGridPoints; ++i) {
        u[static_cast<size_t>(i)] = table.node_position(static_cast<long>(i) * kNodesPerGridStep);
        table.shape(u[static_cast<size_t>(i)], &shapes[static_cast<size_t>(i)]);
    }
    std::vector<PairPoint> grid;
    for (int i = 0; i < kGridPoints; ++i) {
        for (int j = i + 1; j < kGridPoints; ++j) {
            const Weights w =
                best_weights(data, shapes[static_cast<size_t>(i)], shapes[static_cast<size_t>(j)]);
            if (std::isfinite(w.value))
                grid.push_back({u[static_cast<size_t>(i)], u[static_cast<size_t>(j)], -w.value});
        }
    }
    std::sort(grid.begin(), grid.end(),
              [](const PairPoint& a, const PairPoint& b) { return a.value < b.value; });

    std::vector<PairPoint> starts;
    if (one.estimated) {
        // The one-class fit split into two classes a little apart: its likelihood, to the
        // rounding of the weights, so the search never ends below it.
        const double at = std::log(one.rho);
        PairPoint split{at + 0.05, at - 0.05, 0.0};
        split.value = p.value(split.u1, split.u2);
        starts.push_back(split);
    }
    for (size_t i = 0; i < grid.size() && static_cast<int>(i) < kGridStarts; ++i) starts.push_back(grid[i]);

    PairPoint best;
    for (const PairPoint& start : starts) {
        if (!std::isfinite(start.value)) continue;
        const PairPoint end = simplex_search(p, start);
        if (end.value < best.value) best = end;
    }

    TwoClassFit fit;
    Weights w;
    if (!std::isfinite(p.value(best.u1, best.u2, &w))) return fit;
    fit.estimated = true;
    fit.means.resize(p.s1.size());
    for (size_t k = 0; k < p.s1.size(); ++k) fit.means[k] = w.w1 * p.s1[k] + w.w2 * p.s2[k];
    GeneClass a{w.w1, std::exp(best.u1)};
    GeneClass b{w.w2, std::exp(best.u2)};
    double slow_u = best.u2;
    if (b.rho > a.rho) {
        std::swap(a, b);
        slow_u = best.u1;
    }
    fit.classes[0] = a;
    fit.classes[1] = b;
    fit.slow_class_at_edge = slow_u < p.lowest + kEdgeWidth;
    fit.log_likelihood = poisson_log_likelihood(data, fit.means);
    fit.core = static_cast<double>(data.gfs.back()) - fit.means.back();
    return fit;
}

void compute_two_class_nodes(const UnitSpectrumTable& table, int threads) {
    // The search's bounds as fit_two_classes sets them, and the nodes the cubic reads around them.
    const double lowest = table.origin() - kBeyondGrid;
    const double highest = table.origin() + kGridStep * (kGridPoints - 1) + kBeyondGrid;
    const long first = static_cast<long>(std::floor((lowest - table.origin()) / table.step())) - 1;
    const long last = static_cast<long>(std::floor((highest - table.origin()) / table.step())) + 2;
    run_replicates(static_cast<int>(last - first + 1), threads,
                   [&](int i) { static_cast<void>(table.node(first + static_cast<long>(i))); });
}

std::vector<std::string> two_class_warnings(const TwoClassFit& fit) {
    std::vector<std::string> out;
    if (!fit.estimated) return out;
    if (fit.slow_class_at_edge) out.push_back(kSlowClassAtEdgeWarning);
    if (fit.core < 0.0) out.push_back(kNegativeTwoClassCoreWarning);
    return out;
}

double likelihood_ratio(const OneClassFit& one, const TwoClassFit& two) {
    const double ratio = 2.0 * (two.log_likelihood - one.log_likelihood);
    return ratio > 0.0 ? ratio : 0.0;
}

double akaike(double log_likelihood, int rates) { return 2.0 * rates - 2.0 * log_likelihood; }

bool class_number_replicate(const FitData& data, const UnitSpectrumTable& table, const OneClassFit& one,
                            const gsl_rng_type* rng_type, unsigned long seed, int replicate, double* ratio) {
    const OneClassReplicate r = one_class_replicate(data, table, one, rng_type, seed, replicate);
    if (!r.fit.estimated) return false;
    const TwoClassFit two = fit_two_classes(r.data, table, r.fit);
    *ratio = two.estimated ? likelihood_ratio(r.fit, two) : 0.0;
    return true;
}

ClassNumberTest class_number_test(const FitData& data, const UnitSpectrumTable& table, const OneClassFit& one,
                                  double ratio, const gsl_rng_type* rng_type, unsigned long seed, int count,
                                  int threads) {
    ClassNumberTest test;
    test.ratio = ratio;
    test.replicates = count > 0 ? count : 0;
    const ReplicateValues values = replicate_values(count, threads, [&](int r, double* x) {
        return class_number_replicate(data, table, one, rng_type, seed, r, x);
    });
    test.ratios = values.values;
    test.failed = values.failed;
    test.p_value = bootstrap_p_value(ratio, test.ratios);
    return test;
}

}  // namespace tavrigen

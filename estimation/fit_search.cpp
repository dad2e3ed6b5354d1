// estimation/fit_search.cpp -- the search for the likelihood's maximum after the simplex.
#include "estimation/fit_search.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multimin.h>
#include <gsl/gsl_sf_gamma.h>

#include "estimation/extended_likelihood.h"
#include "estimation/log_rho_bracket.h"
#include "estimation/simplex_lookahead.h"
#include "parallel/thread_pool.h"
#include "simulation/gsl_handles.h"
#include "spectrum/extended_spectrum.h"
#include "spectrum/tree_conditional.h"
#include "theory/sampling_bias.h"

namespace tavrigen {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The profile grid: rho from 0.01 to 1000 on a tree whose leaves lie up to 4 from leaf 0 (a
// tree scaled to the coalescent's height), in proportion for other trees; 16 points spaced
// evenly on the log scale. A profile still falling at an end of the grid is followed further,
// a grid step at a time, for up to kEdgeSteps steps.
constexpr int kGridPoints = 16;
constexpr double kGridLowest = kLogRhoGridLowest;
constexpr double kGridStep = kLogRhoGridSpan / (kGridPoints - 1);
constexpr int kEdgeSteps = 12;

// The polishing simplex: first steps of 5 % of each value, converged when its size on the
// log scale falls below 1e-5, at most 500 iterations per start and 20 restarts.
constexpr double kPolishStep = 0.05;
constexpr double kPolishSize = 1e-5;
constexpr size_t kPolishIterations = 500;
constexpr int kPolishRestarts = 20;

// Brent's method on log rho: stops when the bracket is narrower than 1e-6 (relative in rho).
constexpr double kBrentWidth = 1e-6;
constexpr int kBrentIterations = 100;

struct SearchContext {
    FitContext* fit;
    FitModel model;
    bool wide = false;  // every value in long double (counts too large for float's digits)
    SimplexLookahead* lookahead = nullptr;  // shown the polishing simplex's evaluations
};

// The objective the search compares points by.
double search_objective(SearchContext& s, float rho, float theta);

bool usable(float x) { return std::isfinite(x) && x > 0.0f; }

double finite_or_infinity(double v) { return std::isnan(v) ? kInfinity : v; }

// The long double spectrum of context's tree at rho, made once for the last few rho asked for.
const std::vector<long double>& extended_spectrum_at(FitContext& context, long double rho) {
    ExtendedSpectra& kept = context.extended;
    for (size_t i = 0; i < kept.rho.size(); ++i) {
        if (kept.rho[i] == rho) return kept.spectrum[i];
    }
    if (const FitContext* parent = context.parent) {
        for (size_t i = 0; i < parent->extended.rho.size(); ++i)
            if (parent->extended.rho[i] == rho) return parent->extended.spectrum[i];
    }
    if (kept.rho.size() == ExtendedSpectra::kKept) {
        // The oldest goes; its storage is used again.
        std::rotate(kept.rho.begin(), kept.rho.begin() + 1, kept.rho.end());
        std::rotate(kept.spectrum.begin(), kept.spectrum.begin() + 1, kept.spectrum.end());
        kept.rho.back() = rho;
    } else {
        kept.rho.push_back(rho);
        kept.spectrum.emplace_back();
    }
    const FitData& data = *context.data;
    tree_spectrum_extended(*data.tree, rho, &kept.spectrum.back(), context.threads);
    return kept.spectrum.back();
}

double long_double_tree_objective(FitContext& context, float rho, float theta) {
    const FitData& data = *context.data;
    const std::vector<long double>& S = extended_spectrum_at(context, static_cast<long double>(rho));
    std::vector<long double> mean(S.size());
    for (size_t i = 0; i < S.size(); ++i)
        mean[i] = static_cast<long double>(theta) * S[i] / static_cast<long double>(rho);
    return static_cast<double>(
        neg_log_likelihood_extended(data.gfs.data(), mean.data(), likelihood_classes(data)));
}

double sampling_bias_objective_without_nan(FitContext& context, float rho, float theta) {
    const FitData& data = *context.data;
    const std::vector<float> D = bias_expectation_at(context, theta, rho);
    std::vector<long double> mean(D.begin(), D.end());
    return static_cast<double>(
        neg_log_likelihood_extended(data.gfs.data(), mean.data(), likelihood_classes(data)));
}

// A point of the search and its objective value.
struct Point {
    float rho = 0.0f;
    float theta = 0.0f;
    double value = kInfinity;
};

double profile_value(SearchContext& s, double log_rho, Point* at) {
    const float rho = static_cast<float>(std::exp(log_rho));
    const float theta = profile_theta(*s.fit, s.model, rho);
    const double v = search_objective(s, rho, theta);
    if (at) *at = {rho, theta, v};
    return v;
}

double profile_for_gsl(double log_rho, void* params) {
    SearchContext* s = static_cast<SearchContext*>(params);
    return profile_value(*s, log_rho, nullptr);
}

// Brent's method inside the bracket b; the middle where it finds nothing lower.
Point brent(SearchContext& s, const LogRhoBracket& b) {
    gsl_function F;
    F.function = profile_for_gsl;
    F.params = &s;
    Point best;
    profile_value(s, b.middle, &best);
    double x = 0.0;
    double f_x = 0.0;
    if (!brent_log_rho(F, b, kBrentWidth, kBrentIterations, &x, &f_x)) return best;
    Point found;
    profile_value(s, x, &found);
    return found.value < best.value ? found : best;
}

double log_scale_objective(const gsl_vector* x, void* params) {
    SearchContext* s = static_cast<SearchContext*>(params);
    const float rho = static_cast<float>(std::exp(gsl_vector_get(x, 0)));
    const float theta = static_cast<float>(std::exp(gsl_vector_get(x, 1)));
    const double value = search_objective(*s, rho, theta);
    if (s->lookahead) s->lookahead->observe({gsl_vector_get(x, 0), gsl_vector_get(x, 1)}, value);
    return value;
}

// The points the polishing simplex's next step may ask for, their objectives taken side by side
// (the values thrown away: what they made waits in the caches); one per loss rate.
void make_ahead(SearchContext& s, const SimplexLookahead& lookahead) {
    const std::vector<SimplexLookahead::Point> points = lookahead.next_points_by(
        [](const SimplexLookahead::Point& p) { return static_cast<float>(std::exp(p[0])); });
    evaluate_ahead(*s.fit, points.size(), [&](size_t i, FitContext& c) {
        SearchContext ahead{&c, s.model, s.wide};
        (void)search_objective(ahead, static_cast<float>(std::exp(points[i][0])),
                               static_cast<float>(std::exp(points[i][1])));
    });
}

// One run of the simplex on (log rho, log theta) from start; the start itself when the simplex
// cannot be set up there.
Point polish_once(SearchContext& s, const Point& start) {
    GslVectorHandle x(gsl_vector_alloc(2));
    gsl_vector_set(x.get(), 0, std::log(static_cast<double>(start.rho)));
    gsl_vector_set(x.get(), 1, std::log(static_cast<double>(start.theta)));
    GslVectorHandle step(gsl_vector_alloc(2));
    gsl_vector_set_all(step.get(), kPolishStep);
    SimplexLookahead lookahead;
    // In long double throughout, a large tree's spectra share their work out instead.
    const bool ahead = worth_looking_ahead(*s.fit->data, s.model == FitModel::kSamplingBias) &&
                       !(s.wide && s.model == FitModel::kOnTree && extended_spectrum_shared(s.fit->data->n));
    SearchContext observed = s;
    observed.lookahead = ahead ? &lookahead : nullptr;
    gsl_multimin_function f;
    f.n = 2;
    f.f = log_scale_objective;
    f.params = &observed;
    GslMinimizerHandle m(gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, 2));
    if (gsl_multimin_fminimizer_set(m.get(), &f, x.get(), step.get()) != GSL_SUCCESS) return start;
    lookahead.end_step();
    for (size_t i = 0; i < kPolishIterations; ++i) {
        if (ahead) make_ahead(s, lookahead);
        const int status = gsl_multimin_fminimizer_iterate(m.get());
        lookahead.end_step();
        if (status != GSL_SUCCESS) break;
        if (gsl_multimin_test_size(gsl_multimin_fminimizer_size(m.get()), kPolishSize) == GSL_SUCCESS) break;
    }
    const gsl_vector* best = gsl_multimin_fminimizer_x(m.get());
    Point end;
    end.rho = static_cast<float>(std::exp(gsl_vector_get(best, 0)));
    end.theta = static_cast<float>(std::exp(gsl_vector_get(best, 1)));
    end.value = search_objective(s, end.rho, end.theta);
    return end.value < start.value ? end : start;
}

Point polish(SearchContext& s, Point best) {
    for (int r = 0; r < kPolishRestarts; ++r) {
        const Point next = polish_once(s, best);
        const double gain = best.value - next.value;
        if (next.value < best.value) best = next;
        if (!(gain >= kRestartGain)) break;
    }
    return best;
}

// The grid moved to the tree's size (not for the sampling-bias model, which has no tree).
double grid_shift(const FitContext& c, FitModel model) {
    return model == FitModel::kOnTree ? log_rho_grid_shift(*c.data->tree) : 0.0;
}

// The profile on the grid, each local minimum refined by Brent's method; the best point. At an
// end of the grid the profile is followed outwards while it falls. lowest and highest: the
// grid's ends, ln rho.
Point grid_search(SearchContext& s, double* lowest, double* highest) {
    const double shift = grid_shift(*s.fit, s.model);
    double u[kGridPoints];
    double g[kGridPoints];
    for (int i = 0; i < kGridPoints; ++i) u[i] = shift + kGridLowest + kGridStep * i;
    // The grid's points do not depend on each other: with threads they are made side by side
    // first, and then taken from the caches in order.
    if (worth_looking_ahead(*s.fit->data, s.model == FitModel::kSamplingBias)) {
        evaluate_ahead(*s.fit, kGridPoints, [&](size_t i, FitContext& c) {
            SearchContext ahead{&c, s.model, s.wide};
            (void)profile_value(ahead, u[i], nullptr);
        });
    }
    for (int i = 0; i < kGridPoints; ++i) g[i] = profile_value(s, u[i], nullptr);
    Point best;
    int best_index = -1;
    for (int i = 0; i < kGridPoints; ++i) {
        if (!std::isfinite(g[i])) continue;
        const bool below_left = i == 0 || !(g[i - 1] < g[i]);
        const bool below_right = i == kGridPoints - 1 || !(g[i + 1] < g[i]);
        if (!below_left || !below_right) continue;
        Point p;
        if (i > 0 && i < kGridPoints - 1 && g[i] < g[i - 1] && g[i] < g[i + 1]) {
            p = brent(s, {u[i - 1], g[i - 1], u[i], g[i], u[i + 1], g[i + 1]});
        } else {
            profile_value(s, u[i], &p);
        }
        if (p.value < best.value) {
            best = p;
            best_index = i;
        }
    }
    if (best_index == 0 || best_index == kGridPoints - 1) {
        const double direction = best_index == 0 ? -1.0 : 1.0;
        double x = u[best_index];
        bool falling = true;
        for (int k = 0; k < kEdgeSteps && falling; ++k) {
            x += direction * kGridStep;
            Point p;
            profile_value(s, x, &p);
            falling = p.value < best.value;
            if (falling) best = p;
        }
    }
    *lowest = u[0];
    *highest = u[kGridPoints - 1];
    return best;
}

double search_objective(SearchContext& s, float rho, float theta) {
    if (!s.wide) return model_objective(*s.fit, s.model, rho, theta);
    if (!usable(rho) || !usable(theta)) return kInfinity;
    if (s.model == FitModel::kOnTree && !s.fit->make_long_double) return kInfinity;
    return finite_or_infinity(s.model == FitModel::kOnTree
                                  ? long_double_tree_objective(*s.fit, rho, theta)
                                  : sampling_bias_objective_without_nan(*s.fit, rho, theta));
}

// A bound on the float objective's rounding: each term obs ln(mean) is rounded to float's 24
// bits, ln(mean) taken as ln(obs). Above kSearchGain / 10 float can no longer tell points
// kSearchGain apart.
bool counts_beyond_float(const FitData& data) {
    double bound = 0.0;
    for (int i = 0; i < likelihood_classes(data); ++i) {
        const double x = static_cast<double>(data.gfs[static_cast<size_t>(i)]);
        if (x > 1.0) bound += x * std::log(x);
        bound += x;
    }
    return bound * 0x1p-24 > kSearchGain / 10.0;
}

// The objective at (rho, theta) in long double throughout: what the no-maximum test compares,
// free of the single-precision objective's rounding noise.
double wide_objective(FitContext& context, FitModel model, float rho, float theta) {
    if (!usable(rho) || !usable(theta)) return kInfinity;
    return finite_or_infinity(model == FitModel::kOnTree
                                  ? long_double_tree_objective(context, rho, theta)
                                  : sampling_bias_objective_without_nan(context, rho, theta));
}

// The profile's objective at rho with theta at its best, in long double throughout. At a rho
// near 0 the float spectrum is no good for this: its classes below n come from 1 - exp(-rho t / 2)
// rounded to float.
double wide_profile_objective(SearchContext& s, double log_rho) {
    const FitData& data = *s.fit->data;
    if (s.model == FitModel::kSamplingBias) {
        const float rho = static_cast<float>(std::exp(log_rho));
        return wide_objective(*s.fit, s.model, rho, profile_theta(*s.fit, s.model, rho));
    }
    const long double rho = std::exp(static_cast<long double>(log_rho));
    const int classes = likelihood_classes(data);
    const std::vector<long double>& S = extended_spectrum_at(*s.fit, rho);
    long double observed = 0.0L;
    long double unit = 0.0L;
    for (int i = 0; i < classes; ++i) {
        observed += static_cast<long double>(data.gfs[static_cast<size_t>(i)]);
        unit += S[static_cast<size_t>(i)] / rho;
    }
    if (!(unit > 0.0L) || !std::isfinite(unit)) return kInfinity;
    std::vector<long double> mean(S.size());
    for (size_t i = 0; i < S.size(); ++i) mean[i] = observed / unit * S[i] / rho;
    return finite_or_infinity(
        static_cast<double>(neg_log_likelihood_extended(data.gfs.data(), mean.data(), classes)));
}

// Whether the profile has no maximum at a positive rho: at the smallest rho the search tries
// (the grid's lower end followed outwards its kEdgeSteps steps) the likelihood is at least that
// of the best point found and of every point of the grid and its outward steps, within
// kRestartGain, and the profile is not flat (at the grid's upper end it lies more than
// kSearchGain lower; a spectrum without genes below class n has a flat profile, 0 everywhere).
// Every value in long double, so that rounding noise cannot hide a profile that rises all the
// way to rho = 0.
bool rises_towards_zero(SearchContext& s, const Point& best, double lowest, double highest) {
    if (!std::isfinite(best.value)) return false;
    const double at_smallest = wide_profile_objective(s, lowest - kEdgeSteps * kGridStep);
    if (!(wide_profile_objective(s, highest) > at_smallest + kSearchGain)) return false;
    if (!(at_smallest <= wide_objective(*s.fit, s.model, best.rho, best.theta) + kRestartGain)) return false;
    // On a profile this flat the search's best point may have stopped short of a maximum that
    // lies a little higher: the profile in long double on the grid and its outward steps settles
    // it (only here, where it is rare).
    for (int k = 1; k < kEdgeSteps + kGridPoints; ++k) {
        if (wide_profile_objective(s, lowest + (k - kEdgeSteps) * kGridStep) < at_smallest - kRestartGain)
            return false;
    }
    return true;
}

}  // namespace

double model_objective(FitContext& context, FitModel model, float rho, float theta) {
    if (!usable(rho) || !usable(theta)) return kInfinity;
    GslVectorHandle x(gsl_vector_alloc(2));
    gsl_vector_set(x.get(), 0, static_cast<double>(rho));
    gsl_vector_set(x.get(), 1, static_cast<double>(theta));
    const double single = model == FitModel::kOnTree ? objective_on_tree(x.get(), &context)
                                                     : objective_sampling_bias(x.get(), &context);
    if (std::isfinite(single)) return single;
    if (model == FitModel::kOnTree && !context.make_long_double) return kInfinity;
    const double wide = model == FitModel::kOnTree ? long_double_tree_objective(context, rho, theta)
                                                   : sampling_bias_objective_without_nan(context, rho, theta);
    return finite_or_infinity(wide);
}

double log_likelihood_of(const FitData& data, double objective_value) {
    return -objective_value - log_factorial_sum(data);
}

double log_likelihood_at(const FitData& data, FitModel model, float rho, float theta) {
    if (!usable(rho) || !usable(theta)) return -kInfinity;
    FitContext context(data);
    const double value = model == FitModel::kOnTree
                             ? long_double_tree_objective(context, rho, theta)
                             : sampling_bias_objective_without_nan(context, rho, theta);
    return log_likelihood_of(data, finite_or_infinity(value));
}

float profile_theta(FitContext& context, FitModel model, float rho) {
    const FitData& data = *context.data;
    const int classes = likelihood_classes(data);
    double observed = 0.0;
    for (int i = 0; i < classes; ++i) observed += static_cast<double>(data.gfs[static_cast<size_t>(i)]);
    // The means per unit of theta over the likelihood's classes.
    double unit = 0.0;
    if (model == FitModel::kOnTree) {
        const std::vector<float>& shape = shape_at(context, rho);
        for (int i = 0; i < classes; ++i) unit += static_cast<double>(shape[static_cast<size_t>(i)]);
        if (!(std::isfinite(unit) && unit > 0.0)) {
            if (!context.make_long_double) return std::numeric_limits<float>::quiet_NaN();
            const std::vector<long double>& S = extended_spectrum_at(context, static_cast<long double>(rho));
            long double sum = 0.0L;
            for (int i = 0; i < classes; ++i) sum += S[static_cast<size_t>(i)];
            unit = static_cast<double>(sum);
        }
        unit /= static_cast<double>(rho);
    } else {
        const std::vector<float> D = bias_expectation_at(context, 1.0f, rho);
        for (int i = 0; i < classes; ++i) unit += static_cast<double>(D[static_cast<size_t>(i)]);
    }
    if (!(std::isfinite(unit) && unit > 0.0)) return std::numeric_limits<float>::quiet_NaN();
    return static_cast<float>(observed / unit);
}

SearchedFit fit_and_search(const FitData& data, FitModel model) {
    SearchedFit r;
    FitContext context(data);
    SearchContext s{&context, model, counts_beyond_float(data)};
    const Objective objective = model == FitModel::kOnTree ? objective_on_tree : objective_sampling_bias;

    // The grid does not start from the simplex's point: with threads to spare it runs beside
    // the simplex, with a workspace of its own (every value is a function of its point alone,
    // so the order of the evaluations changes nothing).
    double lowest = 0.0;
    double highest = 0.0;
    Point best;
    const bool beside = data.spectrum_threads().usable() > 1;
    if (beside) {
        // Half the threads each, so that the two together take no more than the run has; what
        // the grid made is then kept for the search that goes on from its point.
        const int all = data.spectrum_threads().usable();
        const int half = all / 2;
        FitContext grid_context(data, {data.pool, all - half});
        SearchContext grid{&grid_context, model, s.wide};
        data.pool->run_beside(
            1, [&](int) { best = grid_search(grid, &lowest, &highest); },
            [&] {
                r.simplex = fit_with_objective(data, objective, {data.pool, half});
            });
        take_kept(context, grid_context);
    } else {
        r.simplex = fit_with_objective(data, objective);
    }

    Point simplex{r.simplex.rho, r.simplex.theta, kInfinity};
    if (r.simplex.status != FitStatus::kNotFiniteAtStart)
        simplex.value = search_objective(s, simplex.rho, simplex.theta);
    r.simplex_value = simplex.value;

    if (!beside) best = grid_search(s, &lowest, &highest);
    if (simplex.value < best.value) best = simplex;
    if (std::isfinite(best.value)) best = polish(s, best);
    // Beyond the grid, a profile no lower a decade further out has no maximum on that side. Only
    // a point that replaces the simplex's is looked at: a flat profile (one class, or rho not
    // identified) gives the simplex's point a likelihood as high as any.
    const bool replacing = std::isfinite(best.value) &&
                           !(std::isfinite(simplex.value) && !(simplex.value - best.value > kSearchGain));
    if (replacing) {
        const double u = std::log(static_cast<double>(best.rho));
        const double step = 2.302585092994046;  // ln 10
        if (u < lowest && !(profile_value(s, u - step, nullptr) > best.value + kRestartGain))
            r.edge = FitEdge::kRhoTowardsZero;
        if (u > highest && !(profile_value(s, u + step, nullptr) > best.value + kRestartGain))
            r.edge = FitEdge::kRhoTowardsInfinity;
    }
    // Where the simplex's point is kept the profile may still rise all the way to rho = 0 (by less
    // than kSearchGain from that point on): no maximum either.
    if (r.edge == FitEdge::kNone && rises_towards_zero(s, best, lowest, highest))
        r.edge = FitEdge::kRhoTowardsZero;

    if (std::isfinite(simplex.value) && !(simplex.value - best.value > kSearchGain)) {
        r.theta = simplex.theta;
        r.rho = simplex.rho;
        r.value = simplex.value;
    } else if (std::isfinite(best.value)) {
        r.theta = best.theta;
        r.rho = best.rho;
        r.value = best.value;
        r.replaced = true;
    } else {
        r.theta = r.simplex.theta;
        r.rho = r.simplex.rho;
        r.value = kInfinity;
    }
    r.estimated = std::isfinite(r.value);
    return r;
}

SearchedFit fit_profile_from(const FitData& data, FitModel model, float rho0) {
    SearchedFit r;
    r.simplex.status = FitStatus::kConverged;
    FitContext context(data);
    SearchContext s{&context, model};

    gsl_function F;
    F.function = profile_for_gsl;
    F.params = &s;
    LogRhoBracket bracket;
    Point best;
    if (bracket_log_rho(F, std::log(static_cast<double>(rho0)), &bracket)) best = brent(s, bracket);
    r.theta = best.theta;
    r.rho = best.rho;
    r.value = best.value;
    r.simplex_value = best.value;
    r.estimated = std::isfinite(best.value);
    return r;
}

}  // namespace tavrigen

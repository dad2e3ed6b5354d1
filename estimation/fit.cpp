// estimation/fit.cpp -- fits theta and rho by simplex minimisation of the
// negative Poisson log-likelihood of the spectrum classes.
#include "estimation/fit.h"

#include <math.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multimin.h>

#include "estimation/simplex_lookahead.h"
#include "simulation/gsl_handles.h"
#include "spectrum/extended_spectrum.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"
#include "theory/sampling_bias.h"

namespace tavrigen {

namespace {

// One Poisson term without the constant ln(obs!): the logarithm in float.
inline float poisson_term(float mu, float obs) { return mu - logf(mu) * obs; }

// The simplex's objective with its evaluations shown to a lookahead.
struct Observed {
    Objective objective;
    FitContext* context;
    // Null when the fit does not look ahead; the objective then runs with nothing recorded.
    SimplexLookahead* lookahead;
};

// GSL passes one parameter block, so this unwraps Observed and hands the objective its own
// FitContext. The value goes back unchanged, so recording it cannot alter the simplex's path.
double observed_objective(const gsl_vector* x, void* params) {
    const Observed* o = static_cast<const Observed*>(params);
    const double value = o->objective(x, o->context);
    if (o->lookahead) o->lookahead->observe({gsl_vector_get(x, 0), gsl_vector_get(x, 1)}, value);
    return value;
}

// The points the simplex's next step may ask for, their objectives taken side by side (the
// values thrown away: what they made waits in context's caches); one per loss rate.
void make_ahead(FitContext& context, Objective objective, const SimplexLookahead& lookahead) {
    // The key is rho narrowed to float because the objectives narrow it the same way before they
    // look in the caches. Two points that differ only in theta need the same spectrum or loss, so
    // one of them is enough.
    const std::vector<SimplexLookahead::Point> points =
        lookahead.next_points_by([](const SimplexLookahead::Point& p) { return static_cast<float>(p[0]); });
    // The callback may run on several threads at once, so each call makes its own vector and
    // touches only the context it is given; points is just read.
    evaluate_ahead(context, points.size(), [&](size_t i, FitContext& c) {
        GslVectorHandle x(gsl_vector_alloc(2));
        gsl_vector_set(x.get(), 0, points[i][0]);
        gsl_vector_set(x.get(), 1, points[i][1]);
        (void)objective(x.get(), &c);
    });
}

// The likelihood against absolute means; the sampling-bias spectrum already
// holds counts, so no theta/rho factor applies to it.
double llh_means(const float* obs, const float* mu, int count) {
    // Each term is rounded to float first and only the running sum is double.
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum = sum + static_cast<double>(poisson_term(mu[i], obs[i]));
    return sum;
}

}  // namespace

FitResult fit_with_objective(const FitData& data, Objective objective) {
    return fit_with_objective(data, objective, data.spectrum_threads());
}

FitResult fit_with_objective(const FitData& data, Objective objective, Threads threads) {
    FitResult result;
    float theta0 = 0.0f;
    float rho0 = 0.0f;
    // Theta comes first in this call, but rho is coordinate 0 of the simplex's point below.
    moment_start(data, &theta0, &rho0);

    // One context serves the whole fit, so the spectrum or loss made for the start check is still
    // cached when the minimiser evaluates the same point again.
    FitContext context(data, threads);

    GslVectorHandle x(gsl_vector_alloc(2));
    gsl_vector_set(x.get(), 0, static_cast<double>(rho0));
    gsl_vector_set(x.get(), 1, static_cast<double>(theta0));

    // The simplex cannot start where the objective is not finite (an all-zero spectrum, or a
    // class the tree gives no weight but the data has genes in).
    if (!std::isfinite(objective(x.get(), &context))) {
        result.status = FitStatus::kNotFiniteAtStart;
        result.theta = theta0;
        result.rho = rho0;
        return result;
    }

    // Both coordinates get a first step of 1: from rho 2 and theta 500 the other corners are (3,
    // 500) and (2, 501).
    GslVectorHandle ss(gsl_vector_alloc(2));
    gsl_vector_set_all(ss.get(), 1.0);

    SimplexLookahead lookahead;
    const bool ahead = worth_looking_ahead(data, objective == objective_sampling_bias);
    // GSL keeps only pointers to f and observed, so both, and the lookahead, must outlive the last
    // iteration.
    Observed observed{objective, &context, ahead ? &lookahead : nullptr};
    gsl_multimin_function f;
    f.n = 2;
    f.f = observed_objective;
    f.params = &observed;

    GslMinimizerHandle s(gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, 2));
    int status;
    // Setting up evaluates all three corners through observed_objective, which is how the
    // lookahead learns the first simplex.
    status = gsl_multimin_fminimizer_set(s.get(), &f, x.get(), ss.get());
    if (status != GSL_SUCCESS) {
        // A corner of the first simplex is not finite.
        result.status = FitStatus::kNotFiniteAtStart;
        result.theta = theta0;
        result.rho = rho0;
        return result;
    }

    lookahead.end_step();

    size_t iter = 0;
    double size = 0.0;
    bool stalled = false;
    do {
        iter++;
        // This has to come before the iteration, which then finds its spectra or losses in the
        // caches. A point that was not foreseen is simply made during the iteration, so a wrong
        // forecast costs time and not correctness.
        if (ahead) make_ahead(context, objective, lookahead);
        status = gsl_multimin_fminimizer_iterate(s.get());
        lookahead.end_step();
        // A failed iteration adds no FitStep, and size keeps the value of the iteration before it.
        if (status) {
            stalled = true;
            break;
        }
        size = gsl_multimin_fminimizer_size(s.get());
        // Gives GSL_SUCCESS once size is below 0.1 and GSL_CONTINUE otherwise, which is what the
        // loop condition tests.
        status = gsl_multimin_test_size(size, 1e-1);
        const gsl_vector* best = gsl_multimin_fminimizer_x(s.get());
        FitStep step;
        step.iteration = iter;
        step.rho = gsl_vector_get(best, 0);
        step.theta = gsl_vector_get(best, 1);
        step.value = gsl_multimin_fminimizer_minimum(s.get());
        step.size = size;
        step.converged = status == GSL_SUCCESS;
        result.steps.push_back(step);
    } while (status == GSL_CONTINUE && iter < 100);

    // Read from the minimiser and not from the last step, so a stalled run also returns the best
    // point held, even if it stalled in its first iteration.
    const gsl_vector* best = gsl_multimin_fminimizer_x(s.get());
    result.rho = static_cast<float>(gsl_vector_get(best, 0));
    result.theta = static_cast<float>(gsl_vector_get(best, 1));
    result.final_size = size;
    if (iter == 100) {
        result.status = FitStatus::kIterationCap;
    } else if (stalled) {
        result.status = FitStatus::kStalled;
    } else {
        result.status = FitStatus::kConverged;
    }
    return result;
}

// Solves the model's two means with no core: M = theta / rho and D = theta / (1 + rho), hence rho
// = D / (M - D) and theta = D (1 + rho). With M = 1000 and D = 200, rho is 0.25 and theta 250.
// Class n is counted whatever include_core says.
void moment_start(const FitData& data, float* theta0, float* rho0) {
    const int n = data.n;
    // M: mean genes per genome; D: mean genes one genome has and another
    // lacks. Factors in double, accumulators rounded to float every term.
    float M = 0.0f;
    float D = 0.0f;
    for (int k = 1; k <= n; ++k) {
        const double G = static_cast<double>(data.gfs[static_cast<size_t>(k - 1)]);
        const double fm = static_cast<double>(k) / static_cast<double>(n);
        // The share of ordered pairs of different genomes where the first has the gene and the
        // second lacks it. For n = 4 a gene in one genome gives 3/12 and a gene in all four gives
        // 0. Needs n of at least 2, since n = 1 gives 0/0.
        const double fd = (static_cast<double>(n - k) * static_cast<double>(k)) /
                          (static_cast<double>(n - 1) * static_cast<double>(n));
        M = static_cast<float>(static_cast<double>(M) + G * fm);
        D = static_cast<float>(static_cast<double>(D) + G * fd);
    }
    // With genes in class 1 alone M equals D and rho is infinite, so both clamps go to their upper
    // ends. A spectrum of zeros gives 0/0; every comparison below is then false and the NaN goes
    // through.
    float rho = D / (M - D);
    // For D = 100 and a raw rho of 30, theta is 3100 although rho itself is then cut to 20.
    float theta = rho * D + D;  // from the unclamped rho
    if (rho > 20.0f) rho = 20.0f;
    if (rho < 0.1f) rho = 0.1f;
    if (theta > 10000.0f) theta = 10000.0f;
    if (theta < 50.0f) theta = 50.0f;
    *theta0 = theta;
    *rho0 = rho;
}

double neg_log_likelihood(const float* obs, const float* shape, int count, float theta, float rho) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) {
        // A mean of 0 makes the term NaN in a class without genes (infinity times 0) and +infinity
        // in one with genes. Either makes the sum non-finite, which callers test for.
        const float mu = (shape[i] * theta) / rho;
        sum = sum + static_cast<double>(poisson_term(mu, obs[i]));
    }
    return sum;
}

double objective_on_tree(const gsl_vector* x, void* context) {
    FitContext* c = static_cast<FitContext*>(context);
    const FitData& data = *c->data;
    // The simplex moves in double but the model is evaluated in float, so points closer than
    // float's spacing give the same value.
    const float rho = static_cast<float>(gsl_vector_get(x, 0));
    const float theta = static_cast<float>(gsl_vector_get(x, 1));
    const std::vector<float>& shape = shape_at(*c, rho);
    return neg_log_likelihood(data.gfs.data(), shape.data(), likelihood_classes(data), theta, rho);
}

namespace {

// Keeps value under key, the oldest going once `most` are kept; nothing where key is kept.
template <class Key, class Value>
void keep(std::vector<Key>& keys, std::vector<Value>& values, size_t most, const Key& key, Value value) {
    // A key already present keeps its old place: age counts from insertion, not from last use.
    // keys and values must stay the same length, index for index.
    for (const Key& k : keys)
        if (k == key) return;
    if (keys.size() == most) {
        keys.erase(keys.begin());
        values.erase(values.begin());
    }
    keys.push_back(key);
    values.push_back(std::move(value));
}

}  // namespace

// The reference points into a cache, so use it before the next shape_at on the same context, which
// may drop or move the entry.
const std::vector<float>& shape_at(FitContext& context, float rho) {
    uint32_t bits;
    // Comparing bits lets a NaN rate match itself, which == would not; 0 and -0 count as different
    // rates.
    std::memcpy(&bits, &rho, sizeof bits);
    KeptShapes& kept = context.shapes;
    for (size_t i = 0; i < kept.rho_bits.size(); ++i)
        if (kept.rho_bits[i] == bits) return kept.shape[i];
    // Only read, never copied or changed here, because sibling contexts may be searching the same
    // parent at this moment.
    if (const FitContext* parent = context.parent) {
        for (size_t i = 0; i < parent->shapes.rho_bits.size(); ++i)
            if (parent->shapes.rho_bits[i] == bits) return parent->shapes.shape[i];
    }
    const FitData& data = *context.data;
    std::vector<float> shape(static_cast<size_t>(data.n));
    tree_spectrum(*data.tree, rho, context.spectrum, shape.data());
    // The searches above found no such key, so keep appends the new shape and back() is the one
    // just made.
    keep(kept.rho_bits, kept.shape, KeptShapes::kKept, bits, std::move(shape));
    return kept.shape.back();
}

void evaluate_ahead(FitContext& context, size_t count,
                    const std::function<void(size_t, FitContext&)>& evaluate) {
    if (count == 0) return;
    const FitData& data = *context.data;
    const int usable = context.threads.usable();
    // With 16 usable threads, 3 evaluations get 5 each; 40 evaluations get 1 each and run in
    // rounds of 16.
    const int share = std::max(1, usable / std::min(usable, static_cast<int>(count)));
    while (context.ahead.size() < count)
        context.ahead.push_back(std::make_unique<FitContext>(data, Threads{context.threads.pool, share}));
    // Contexts are reused from earlier calls, so the share, which depends on count, and the parent
    // are set again each time.
    for (size_t i = 0; i < count; ++i) {
        FitContext& c = *context.ahead[i];
        c.threads = Threads{context.threads.pool, share};
        c.spectrum.threads = c.threads;
        c.parent = &context;
        c.make_long_double = !extended_spectrum_shared(data.n);
    }
    // No more evaluations at once than there are threads: the rest in further rounds.
    const size_t at_once = static_cast<size_t>(usable);
    // The parent's caches stay untouched until all rounds are over, so a later round does not see
    // what an earlier one made.
    for (size_t first = 0; first < count; first += at_once) {
        const size_t round = std::min(at_once, count - first);
        if (context.threads.pool && round > 1) {
            // The calling thread takes the round's first evaluation and helper w takes first + w +
            // 1: a round of 4 has helpers 0 to 2 on the second to fourth. All must have finished
            // before the caches are merged below.
            context.threads.pool->run_beside(
                static_cast<int>(round) - 1,
                [&](int w) {
                    const size_t i = first + static_cast<size_t>(w) + 1;
                    evaluate(i, *context.ahead[i]);
                },
                [&] { evaluate(first, *context.ahead[first]); });
        } else {
            for (size_t i = first; i < first + round; ++i) evaluate(i, *context.ahead[i]);
        }
    }
    // What each made goes to context's caches, oldest first.
    for (size_t i = 0; i < count; ++i) take_kept(context, *context.ahead[i]);
}

// Walks each cache from its oldest entry so that the newest also ends up last in `into`. Entries
// whose rate `into` already has are dropped, and a full cache loses its own oldest first.
void take_kept(FitContext& into, FitContext& from) {
    for (size_t k = 0; k < from.shapes.rho_bits.size(); ++k)
        keep(into.shapes.rho_bits, into.shapes.shape, KeptShapes::kKept, from.shapes.rho_bits[k],
             std::move(from.shapes.shape[k]));
    for (size_t k = 0; k < from.extended.rho.size(); ++k)
        keep(into.extended.rho, into.extended.spectrum, ExtendedSpectra::kKept, from.extended.rho[k],
             std::move(from.extended.spectrum[k]));
    for (size_t k = 0; k < from.extension.rho.size(); ++k)
        keep(into.extension.rho, into.extension.loss, KeptExtensionLoss::kKept, from.extension.rho[k],
             std::move(from.extension.loss[k]));
    // The values have been moved out, so the keys must go too; otherwise a later lookup would
    // match a rate and return an emptied spectrum.
    from.shapes = KeptShapes{};
    from.extended = ExtendedSpectra{};
    from.extension = KeptExtensionLoss{};
}

double objective_sampling_bias(const gsl_vector* x, void* context) {
    FitContext* c = static_cast<FitContext*>(context);
    const FitData& data = *c->data;
    const float rho = static_cast<float>(gsl_vector_get(x, 0));
    const float theta = static_cast<float>(gsl_vector_get(x, 1));
    const std::vector<float> D = bias_expectation_at(*c, theta, rho);
    return llh_means(data.gfs.data(), D.data(), likelihood_classes(data));
}

// Theta enters only the final expectation, so a cached loss serves every theta at its rho. Rates
// are compared by value here, so a NaN rate never matches and its loss is made anew.
std::vector<float> bias_expectation_at(FitContext& context, float theta, float rho) {
    KeptExtensionLoss& kept = context.extension;
    const int n = context.data->n;
    for (size_t i = 0; i < kept.rho.size(); ++i) {
        if (kept.rho[i] == rho) return sampling_bias_expectation(n, theta, rho, 0.0f, kept.loss[i]);
    }
    if (const FitContext* parent = context.parent) {
        const KeptExtensionLoss& theirs = parent->extension;
        for (size_t i = 0; i < theirs.rho.size(); ++i)
            if (theirs.rho[i] == rho) return sampling_bias_expectation(n, theta, rho, 0.0f, theirs.loss[i]);
    }
    // Room is made before the push, and rho and loss are erased together to keep their indices
    // aligned.
    if (kept.rho.size() == KeptExtensionLoss::kKept) {
        // The oldest goes.
        kept.rho.erase(kept.rho.begin());
        kept.loss.erase(kept.loss.begin());
    }
    kept.rho.push_back(rho);
    kept.loss.push_back(extension_loss(n, rho, static_cast<uint64_t>(kBiasPopulation)));
    return sampling_bias_expectation(n, theta, rho, 0.0f, kept.loss.back());
}

bool worth_looking_ahead(const FitData& data, bool sampling_bias) {
    return data.spectrum_threads().usable() > 1 && (sampling_bias || data.n >= kLookaheadGenomes);
}

FitResult fit_on_tree(const FitData& data) { return fit_with_objective(data, objective_on_tree); }

FitResult fit_sampling_bias(const FitData& data) { return fit_with_objective(data, objective_sampling_bias); }

double log_factorial_sum(const float* counts, int classes) {
    double sum = 0.0;
    // Uses lgamma(k + 1) = ln(k!): a count of 3 adds ln 6, about 1.79, and counts of 0 or 1 add
    // nothing.
    for (int k = 0; k < classes; ++k) sum += std::lgamma(static_cast<double>(counts[k]) + 1.0);
    return sum;
}

// Takes the same classes as the objectives, so that log_likelihood_of subtracts the constant for
// exactly the terms that were summed.
double log_factorial_sum(const FitData& data) {
    return log_factorial_sum(data.gfs.data(), likelihood_classes(data));
}

}  // namespace tavrigen

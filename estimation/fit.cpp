// estimation/fit.cpp -- fits theta and rho by simplex minimisation of the
// negative Poisson log-likelihood of the spectrum classes.
#include "estimation/fit.h"

#include <math.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_multimin.h>

#include "estimation/gsl_handles.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"
#include "theory/sampling_bias.h"
#include "tree/rooting.h"

namespace {

// Lineages whose coalescence lengthens the leaf branches under sampling bias.
constexpr uint64_t kBiasPopulation = 10000;

// With GSL's default handler the simplex aborts the process on a
// non-finite objective value (in set, and in iterate when a contraction
// meets one); within the fit such a value only ends the fit.
struct GslErrorsOff {
    gsl_error_handler_t* old;
    GslErrorsOff() : old(gsl_set_error_handler_off()) {}
    ~GslErrorsOff() { gsl_set_error_handler(old); }
    GslErrorsOff(const GslErrorsOff&) = delete;
    GslErrorsOff& operator=(const GslErrorsOff&) = delete;
};

// One Poisson term without the constant ln(obs!): the logarithm in float.
inline float poisson_term(float mu, float obs) { return mu - logf(mu) * obs; }

// The likelihood against absolute means; the sampling-bias spectrum already
// holds counts, so no theta/rho factor applies to it.
double llh_means(const float* obs, const float* mu, int count) {
    double sum = 0.0;
    for (int i = 0; i < count; ++i) sum = sum + static_cast<double>(poisson_term(mu[i], obs[i]));
    return sum;
}

// Class n enters only with -z.
int likelihood_classes(int n) { return g_includecoreflag == 1 ? n : n - 1; }

}  // namespace

void fit_with_objective(float* theta, float* rho, Params* params,
                        double (*objective)(const gsl_vector*, void*)) {
    float theta0 = 0.0f;
    float rho0 = 0.0f;
    moment_start(*params, &theta0, &rho0);

    GslVectorHandle x(gsl_vector_alloc(2));
    gsl_vector_set(x.get(), 0, static_cast<double>(rho0));
    gsl_vector_set(x.get(), 1, static_cast<double>(theta0));

    const char* const not_finite =
        "WARNING: likelihood is not finite at the starting point - theta and rho are not estimated\n";
    // The simplex cannot start where the objective is not finite (an all-zero
    // spectrum, or a class the tree gives no weight but the data has genes in).
    if (!std::isfinite(objective(x.get(), params))) {
        std::printf("%s", not_finite);
        *theta = theta0;
        *rho = rho0;
        return;
    }

    GslVectorHandle ss(gsl_vector_alloc(2));
    gsl_vector_set_all(ss.get(), 1.0);

    gsl_multimin_function f;
    f.n = 2;
    f.f = objective;
    f.params = params;

    GslMinimizerHandle s(gsl_multimin_fminimizer_alloc(gsl_multimin_fminimizer_nmsimplex2, 2));
    int status;
    {
        GslErrorsOff quiet;
        status = gsl_multimin_fminimizer_set(s.get(), &f, x.get(), ss.get());
    }
    if (status != GSL_SUCCESS) {
        // A corner of the first simplex is not finite.
        std::printf("%s", not_finite);
        *theta = theta0;
        *rho = rho0;
        return;
    }

    size_t iter = 0;
    double size = 0.0;
    do {
        iter++;
        {
            GslErrorsOff quiet;
            status = gsl_multimin_fminimizer_iterate(s.get());
        }
        if (status) break;
        size = gsl_multimin_fminimizer_size(s.get());
        status = gsl_multimin_test_size(size, 1e-1);
        if (status == GSL_SUCCESS) std::printf("converged to minimum at\n");
        const gsl_vector* best = gsl_multimin_fminimizer_x(s.get());
        std::printf("%5zu %10.3e %10.3e f() = %7.3f size = %.3f\n", iter, gsl_vector_get(best, 0),
                    gsl_vector_get(best, 1), gsl_multimin_fminimizer_minimum(s.get()), size);
    } while (status == GSL_CONTINUE && iter < 100);

    const gsl_vector* best = gsl_multimin_fminimizer_x(s.get());
    const float best_rho = static_cast<float>(gsl_vector_get(best, 0));
    const float best_theta = static_cast<float>(gsl_vector_get(best, 1));
    if (iter == 100) {
        std::printf("WARNING: minimizer did not converge: \t size: %.2f \t\t theta: %.2f \t\t rho: %.2f\n",
                    size, static_cast<double>(best_theta), static_cast<double>(best_rho));
    }
    *theta = best_theta;
    *rho = best_rho;
}

void moment_start(const Params& params, float* theta0, float* rho0) {
    const int n = params.n;
    // M: mean genes per genome; D: mean genes one genome has and another
    // lacks. Factors in double, accumulators rounded to float every term.
    float M = 0.0f;
    float D = 0.0f;
    for (int k = 1; k <= n; ++k) {
        const double G = static_cast<double>(params.gfs[static_cast<size_t>(k - 1)]);
        const double fm = static_cast<double>(k) / static_cast<double>(n);
        const double fd = (static_cast<double>(n - k) * static_cast<double>(k)) /
                          (static_cast<double>(n - 1) * static_cast<double>(n));
        M = static_cast<float>(static_cast<double>(M) + G * fm);
        D = static_cast<float>(static_cast<double>(D) + G * fd);
    }
    float rho = D / (M - D);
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
        const float mu = (shape[i] * theta) / rho;
        sum = sum + static_cast<double>(poisson_term(mu, obs[i]));
    }
    return sum;
}

double objective_on_tree(const gsl_vector* x, void* params) {
    Params* p = static_cast<Params*>(params);
    const int n = p->n;
    const float rho = static_cast<float>(gsl_vector_get(x, 0));
    const float theta = static_cast<float>(gsl_vector_get(x, 1));

    std::vector<float> S(static_cast<size_t>(n));
    root_subtree(p->tree, nullptr);
    reset_loss_probabilities(p->tree);
    init_spectrum_arrays(p->tree, n);
    compute_side_distributions(p->tree, n, rho);
    spectrum_from_sides(p->tree, n, S.data(), rho);

    const std::vector<float> observed(p->gfs);
    return neg_log_likelihood(observed.data(), S.data(), likelihood_classes(n), theta, rho);
}

double objective_sampling_bias(const gsl_vector* x, void* params) {
    Params* p = static_cast<Params*>(params);
    const int n = p->n;
    const float rho = static_cast<float>(gsl_vector_get(x, 0));
    const float theta = static_cast<float>(gsl_vector_get(x, 1));

    const size_t len = static_cast<size_t>(n);
    std::vector<float> fnotlost(len), flost(len), A(len), D(len);
    extension_survival(n, fnotlost.data(), rho, kBiasPopulation);
    extension_loss(n, flost.data(), fnotlost.data());
    expected_spectrum(A.data(), n, theta, rho, 0.0f);
    biased_spectrum(n, D.data(), A.data(), flost.data(), fnotlost.data(), theta, rho, 0.0f);

    const std::vector<float> observed(p->gfs);
    return llh_means(observed.data(), D.data(), likelihood_classes(n));
}

void fit_on_tree(float* theta, float* rho, Params* params) {
    fit_with_objective(theta, rho, params, objective_on_tree);
}

void fit_sampling_bias(float* theta, float* rho, Params* params) {
    fit_with_objective(theta, rho, params, objective_sampling_bias);
}

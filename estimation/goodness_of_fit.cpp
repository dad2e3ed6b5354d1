// estimation/goodness_of_fit.cpp -- the deviance given the tree and its parametric bootstrap.
#include "estimation/goodness_of_fit.h"

#include <cmath>
#include <limits>

#include "estimation/bootstrap.h"

namespace tavrigen {

// Reads only the first likelihood_classes(data) entries of means, so the vector must hold at least
// that many; later entries do not count.
double poisson_deviance(const FitData& data, const std::vector<double>& means) {
    double sum = 0.0;
    for (int k = 0; k < likelihood_classes(data); ++k) {
        const double x = static_cast<double>(data.gfs[static_cast<size_t>(k)]);
        const double m = means[static_cast<size_t>(k)];
        if (x == 0.0) {
            // The limit of x ln(x / m) at x = 0 is 0, which leaves the mean alone; evaluating the
            // logarithm there would give NaN.
            sum += m;
        } else {
            // The negated test also catches a NaN mean.
            if (!(m > 0.0)) return std::numeric_limits<double>::infinity();
            // With 4 genes observed and a mean of 2 this adds 4 ln 2 - 2 = 0.77, so 1.55 to the
            // deviance.
            sum += x * std::log(x / m) - (x - m);
        }
    }
    return 2.0 * sum;
}

double bootstrap_p_value(double observed, const std::vector<double>& replicates) {
    if (replicates.empty()) return std::numeric_limits<double>::quiet_NaN();
    // A replicate within rounding of the observed value counts as a tie: where the model has as
    // many rates as classes (two classes in the likelihood) every deviance is 0 but for rounding,
    // which must not decide the test.
    const double tie = 1e-9 * (1.0 + std::fabs(observed));
    double at_least = 0.0;
    for (double x : replicates)
        if (x >= observed - tie) at_least += 1.0;
    return (1.0 + at_least) / (1.0 + static_cast<double>(replicates.size()));
}

// The streams become replicate numbers -1 and -2, while the tests count from 0, so the enumerators
// must stay positive and distinct.
unsigned long bootstrap_stream_seed(unsigned long seed, BootstrapStream stream) {
    // Negative replicate numbers are no replicate of -B's.
    return replicate_seed(seed, -static_cast<int>(stream));
}

OneClassReplicate one_class_replicate(const FitData& data, const UnitSpectrumTable& table,
                                      const OneClassFit& one, const gsl_rng_type* rng_type,
                                      unsigned long seed, int replicate) {
    BootstrapSetup setup;
    setup.data = &data;
    setup.rng_type = rng_type;
    setup.seed = seed;
    setup.means.assign(one.means.begin(), one.means.end());
    OneClassReplicate r;
    r.data.n = data.n;
    r.data.tree = data.tree;
    r.data.include_core = data.include_core;
    r.data.gfs = bootstrap_spectrum(setup, replicate);
    if (r.data.gfs.empty()) return r;  // counts too large to draw: not fitted
    r.fit = fit_one_class(r.data, table, one.rho);
    return r;
}

bool goodness_of_fit_replicate(const FitData& data, const UnitSpectrumTable& table, const OneClassFit& one,
                               const gsl_rng_type* rng_type, unsigned long seed, int replicate,
                               double* deviance) {
    const OneClassReplicate r = one_class_replicate(data, table, one, rng_type, seed, replicate);
    if (!r.fit.estimated) return false;
    *deviance = poisson_deviance(r.data, r.fit.means);
    return true;
}

GoodnessOfFitTest goodness_of_fit_test(const FitData& data, const UnitSpectrumTable& table,
                                       const OneClassFit& one, const gsl_rng_type* rng_type,
                                       unsigned long seed, int count, int threads) {
    GoodnessOfFitTest test;
    test.deviance = poisson_deviance(data, one.means);
    test.degrees = likelihood_classes(data) - 2;
    test.replicates = count > 0 ? count : 0;
    const ReplicateValues values = replicate_values(count, threads, [&](int r, double* d) {
        return goodness_of_fit_replicate(data, table, one, rng_type, seed, r, d);
    });
    test.deviances = values.values;
    test.failed = values.failed;
    test.p_value = bootstrap_p_value(test.deviance, test.deviances);
    return test;
}

}  // namespace tavrigen

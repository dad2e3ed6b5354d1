// estimation/time_scale.cpp -- the distribution of the estimated time unit over the true one.
#include "estimation/time_scale.h"

#include <gsl/gsl_cdf.h>
#include <gsl/gsl_randist.h>

#include "estimation/bootstrap.h"
#include "simulation/random.h"

namespace tavrigen {

namespace {

// Moves the run's seed away from the one the replicates' spectra are drawn from.
constexpr unsigned long kTimeScaleStream = 0x7f4a7c15UL;

double shape_of(int n) { return static_cast<double>(n - 1); }

}  // namespace

double time_unit_ratio_quantile(int n, double p) {
    if (n < 2) return 1.0;
    return gsl_cdf_gamma_Pinv(p, shape_of(n), 1.0 / shape_of(n));
}

double time_unit_ratio_draw(int n, const gsl_rng_type* rng_type, unsigned long seed, int replicate) {
    if (n < 2) return 1.0;
    Random random(rng_type, replicate_seed(seed ^ kTimeScaleStream, replicate));
    return gsl_ran_gamma(random.get(), shape_of(n), 1.0 / shape_of(n));
}

HeightInterval height_interval(int n, double height) {
    return {height, height * time_unit_ratio_quantile(n, 0.025), height * time_unit_ratio_quantile(n, 0.975)};
}

}  // namespace tavrigen

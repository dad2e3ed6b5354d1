// simulation/random.cpp -- the random number generator of a run.
#include "simulation/random.h"

#include <gsl/gsl_errno.h>
#include <gsl/gsl_randist.h>

namespace tavrigen {

Random::Random(const gsl_rng_type* type, unsigned long seed) : generator_(gsl_rng_alloc(type)) {
    gsl_rng_set(generator_.get(), seed);
}

std::optional<Random> Random::from_environment() {
    // An unknown type would end the process through GSL's error handler; here it only makes
    // the set-up fail.
    gsl_error_handler_t* previous = gsl_set_error_handler_off();
    const gsl_rng_type* chosen = gsl_rng_env_setup();
    gsl_set_error_handler(previous);
    if (chosen == nullptr) return std::nullopt;
    return Random(gsl_rng_default, gsl_rng_default_seed);
}

double Random::uniform() { return gsl_ran_flat(generator_.get(), 0.0, 1.0); }

unsigned int Random::poisson(double mean) { return gsl_ran_poisson(generator_.get(), mean); }

}  // namespace tavrigen

// simulation/rng.cpp -- creates the one shared random number generator.
#include "simulation/rng.h"

#include <gsl/gsl_errno.h>

const gsl_rng_type* T = nullptr;
gsl_rng* r = nullptr;

bool setup_rng() {
    // Type and seed come from GSL_RNG_TYPE and GSL_RNG_SEED; without them GSL's
    // default generator with its default seed, so runs repeat exactly. An
    // unknown type would end the process through GSL's error handler; here it
    // only makes the set-up fail (GSL has listed the valid types on stderr).
    gsl_error_handler_t* previous = gsl_set_error_handler_off();
    const gsl_rng_type* chosen = gsl_rng_env_setup();
    gsl_set_error_handler(previous);
    if (chosen == nullptr) return false;
    T = gsl_rng_default;
    r = gsl_rng_alloc(T);
    return true;
}

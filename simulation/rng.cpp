// simulation/rng.cpp -- creates the one shared random number generator.
#include "simulation/rng.h"

const gsl_rng_type* T = nullptr;
gsl_rng* r = nullptr;

void setup_rng() {
    // Type and seed come from GSL_RNG_TYPE and GSL_RNG_SEED; without them GSL's
    // default generator with its default seed, so runs repeat exactly.
    gsl_rng_env_setup();
    T = gsl_rng_default;
    r = gsl_rng_alloc(T);
}

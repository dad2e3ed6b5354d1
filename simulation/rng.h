// simulation/rng.h -- the one shared random number generator. Every draw of
// the program comes from r, in an order fixed by the tests, so a run with
// the same inputs and GSL_RNG_TYPE / GSL_RNG_SEED repeats exactly.
#pragma once

#include <gsl/gsl_rng.h>

extern const gsl_rng_type* T;
extern gsl_rng* r;

// gsl_rng_env_setup, then T = gsl_rng_default and r = gsl_rng_alloc(T).
// False, with T and r left empty, when GSL_RNG_TYPE names no generator type.
bool setup_rng();

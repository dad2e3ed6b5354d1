// simulation/random.cpp -- the random number generator of a run.
#include "simulation/random.h"

#include "simulation/fast_mt19937.h"

#include <cstdint>

#include <gsl/gsl_errno.h>
#include <gsl/gsl_randist.h>

namespace tavrigen {

Random::Random(const gsl_rng_type* type, unsigned long seed)
    : generator_(gsl_rng_alloc(faster_equivalent(type))), type_(type), seed_(seed) {
    gsl_rng_set(generator_.get(), seed);
    words_ = generator_ ? fast_mt19937_words(generator_.get()) : nullptr;
}

void Random::reseed(unsigned long seed) { gsl_rng_set(generator_.get(), seed); }

std::optional<Random> Random::from_environment() {
    // An unknown type is an error of GSL's, a value here (tavrigen/gsl_errors.h): the set-up
    // fails.
    const gsl_rng_type* chosen = gsl_rng_env_setup();
    if (chosen == nullptr) return std::nullopt;
    return Random(gsl_rng_default, gsl_rng_default_seed);
}

double Random::flat_from_gsl() { return gsl_ran_flat(generator_.get(), 0.0, 1.0); }

unsigned long run_stream_seed(unsigned long seed, long long run) {
    return static_cast<unsigned long>(splitmix64_finalise(
        static_cast<uint64_t>(seed) + (static_cast<uint64_t>(run) + 1u) * 0x9E3779B97F4A7C15ull));
}

unsigned int Random::poisson_from_gsl(double mean) { return gsl_ran_poisson(generator_.get(), mean); }

}  // namespace tavrigen

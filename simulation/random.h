// simulation/random.h -- the random number generator of a run: a GSL generator owned by one
// object and handed by reference to whatever draws.
//
// Every draw of a run comes from the generator it is given, in an order fixed by the
// simulations, so a run with the same inputs and GSL_RNG_TYPE / GSL_RNG_SEED repeats exactly.
#pragma once

#include <cstdint>
#include <optional>

#include <gsl/gsl_rng.h>

#include "simulation/fast_mt19937.h"
#include "simulation/gsl_handles.h"

namespace tavrigen {

class Random {
public:
    // A generator of the given type and seed.
    Random(const gsl_rng_type* type, unsigned long seed);

    // The generator named by GSL_RNG_TYPE, seeded with GSL_RNG_SEED; GSL's default type and
    // seed where they are not set, so runs repeat exactly. Empty when GSL_RNG_TYPE names no
    // generator type (GSL has then listed the valid types on stderr).
    static std::optional<Random> from_environment();

    // Starts the generator afresh from seed (gsl_rng_set), keeping its type and storage.
    void reseed(unsigned long seed);

    // The type and seed it was made with (the seed of the constructor, not of a reseed).
    const gsl_rng_type* type() const { return type_; }
    unsigned long seed() const { return seed_; }

    // Uniform on [0, 1), as gsl_ran_flat(r, 0.0, 1.0) draws it.
    double uniform() { return words_ ? mt19937_uniform(words_) : flat_from_gsl(); }
    // Poisson draw with the given mean, as gsl_ran_poisson draws it.
    unsigned int poisson(double mean) {
        return words_ ? mt19937_poisson(words_, generator_.get(), mean) : poisson_from_gsl(mean);
    }

    gsl_rng* get() const { return generator_.get(); }

private:
    double flat_from_gsl();
    unsigned int poisson_from_gsl(double mean);

    GslRngHandle generator_;
    Mt19937Words* words_ = nullptr;  // the state, for draws without a call, where it is mt19937
    const gsl_rng_type* type_ = nullptr;
    unsigned long seed_ = 0;
};

// The SplitMix64 finaliser: a 64-bit mix in which every input bit reaches every output bit.
inline uint64_t splitmix64_finalise(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// The seed of simulated run `run` when every run draws from a generator of its own (tavrigen -j):
// the SplitMix64 finaliser applied to seed + (run + 1) * 0x9E3779B97F4A7C15, in 64-bit unsigned
// arithmetic, reduced to unsigned long. Run r of a test then draws from a generator of the user's
// GSL_RNG_TYPE seeded with run_stream_seed(GSL_RNG_SEED, r), whatever thread makes it and
// whichever other runs are made: nearby runs and nearby user seeds get unrelated seeds.
unsigned long run_stream_seed(unsigned long seed, long long run);

}  // namespace tavrigen

// tests/unit/simulation_random_test.cpp -- the run's generator follows GSL's
// environment variables.
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "simulation/fast_mt19937.h"
#include "simulation/random.h"

using namespace tavrigen;

namespace {

// Sets an environment variable for one test and puts the old state back.
class EnvVar {
public:
    EnvVar(const char* name, const char* value) : name_(name) {
        const char* old = std::getenv(name);
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv(name, value, 1);
    }
    ~EnvVar() {
        if (had_) {
            setenv(name_, old_.c_str(), 1);
        } else {
            unsetenv(name_);
        }
    }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    const char* name_;
    bool had_ = false;
    std::string old_;
};

TEST(RandomFromEnvironment, TypeAndSeedComeFromTheEnvironment) {
    const gsl_rng_type* saved_default = gsl_rng_default;
    const unsigned long saved_seed = gsl_rng_default_seed;
    {
        EnvVar type("GSL_RNG_TYPE", "taus2");
        EnvVar seed("GSL_RNG_SEED", "4711");
        // GSL announces the settings it takes from the environment on stderr.
        testing::internal::CaptureStderr();
        std::optional<Random> random = Random::from_environment();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "GSL_RNG_TYPE=taus2\nGSL_RNG_SEED=4711\n");
        ASSERT_TRUE(random.has_value());
        ASSERT_NE(random->get(), nullptr);
        EXPECT_EQ(random->get()->type, gsl_rng_taus2);
        EXPECT_STREQ(gsl_rng_name(random->get()), "taus2");
        gsl_rng* twin = gsl_rng_alloc(gsl_rng_taus2);
        gsl_rng_set(twin, 4711);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(gsl_rng_get(random->get()), gsl_rng_get(twin));
        gsl_rng_free(twin);
    }
    gsl_rng_default = saved_default;
    gsl_rng_default_seed = saved_seed;
}

// The faster mt19937 draws GSL's numbers: words across many blocks, doubles, and the draws of the
// distributions the simulations use, from seeds that include 0 (GSL's 4357) and the largest; and
// it goes on identically after a reseed mid-block.
TEST(FastMersenneTwister, DrawsWhatGslsMt19937Draws) {
    EXPECT_EQ(faster_equivalent(gsl_rng_mt19937), fast_mt19937_type());
    EXPECT_EQ(faster_equivalent(gsl_rng_taus2), gsl_rng_taus2);
    for (unsigned long seed : {0ul, 1ul, 5ul, 4357ul, 0xffffffffUL, 0x123456789abcdefUL, ~0ul}) {
        gsl_rng* gsl = gsl_rng_alloc(gsl_rng_mt19937);
        gsl_rng* fast = gsl_rng_alloc(fast_mt19937_type());
        gsl_rng_set(gsl, seed);
        gsl_rng_set(fast, seed);
        EXPECT_STREQ(gsl_rng_name(fast), "mt19937");
        EXPECT_EQ(gsl_rng_max(fast), gsl_rng_max(gsl));
        EXPECT_EQ(gsl_rng_min(fast), gsl_rng_min(gsl));
        int differ = 0;
        for (int i = 0; i < 5000; ++i) differ += gsl_rng_get(gsl) != gsl_rng_get(fast);
        for (int i = 0; i < 3000; ++i) differ += gsl_rng_uniform(gsl) != gsl_rng_uniform(fast);
        for (int i = 0; i < 3000; ++i) differ += gsl_rng_uniform_pos(gsl) != gsl_rng_uniform_pos(fast);
        for (double mean : {0.0, 0.3, 7.5, 10.5, 333.0, 1e5, 3e8})
            for (int i = 0; i < 200; ++i) differ += gsl_ran_poisson(gsl, mean) != gsl_ran_poisson(fast, mean);
        for (int i = 0; i < 500; ++i) differ += gsl_ran_flat(gsl, 0.0, 1.0) != gsl_ran_flat(fast, 0.0, 1.0);
        gsl_rng_set(gsl, seed + 1);
        gsl_rng_set(fast, seed + 1);
        for (int i = 0; i < 1500; ++i) differ += gsl_rng_get(gsl) != gsl_rng_get(fast);
        EXPECT_EQ(differ, 0) << "seed " << seed;
        gsl_rng_free(gsl);
        gsl_rng_free(fast);
    }
}

// The simulations' own draws from the state (uniforms, and Poisson counts through every branch
// of GSL's algorithm: the uniform product below 10, the product of up to 11 uniforms and the
// Cauchy rejection for the gamma steps, the binomial ending) are GSL's draws, and leave the
// generator where GSL's leave it.
TEST(FastMersenneTwister, UniformAndPoissonDrawsAreGsls) {
    gsl_rng* gsl = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng* fast = gsl_rng_alloc(fast_mt19937_type());
    Mt19937Words* words = fast_mt19937_words(fast);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(fast_mt19937_words(gsl), nullptr);
    gsl_rng* uniform_source = gsl_rng_alloc(gsl_rng_mt19937);
    gsl_rng_set(uniform_source, 77);
    long long differ = 0;
    long long draws = 0;
    for (unsigned long seed : {3ul, 5ul, 2026ul}) {
        gsl_rng_set(gsl, seed);
        gsl_rng_set(fast, seed);
        for (int i = 0; i < 2000; ++i) differ += gsl_ran_flat(gsl, 0.0, 1.0) != mt19937_uniform(words);
        // Means of every size the counts use: small, near 10 and 10 / (7/8)^k, and up to 1e9.
        for (int i = 0; i < 20000; ++i) {
            const double u = gsl_rng_uniform(uniform_source);
            const double mean = i % 4 == 0 ? 20.0 * u : i % 4 == 1 ? 10.0 + 6.0 * u : std::pow(10.0, 9.0 * u);
            differ += gsl_ran_poisson(gsl, mean) != mt19937_poisson(words, fast, mean);
            ++draws;
        }
        for (double mean : {0.0, 1e-300, 10.0, std::nextafter(10.0, 11.0), 11.428571428571429, 13.7, 4e9})
            differ += gsl_ran_poisson(gsl, mean) != mt19937_poisson(words, fast, mean);
        for (int i = 0; i < 1500; ++i) differ += gsl_rng_get(gsl) != gsl_rng_get(fast);
    }
    EXPECT_EQ(differ, 0) << "of " << draws << " Poisson draws and the uniforms";
    gsl_rng_free(uniform_source);
    gsl_rng_free(gsl);
    gsl_rng_free(fast);
}

}  // namespace

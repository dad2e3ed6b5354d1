// tests/unit/simulation_random_test.cpp -- the run's generator follows GSL's
// environment variables.
#include <cstdlib>
#include <optional>
#include <string>

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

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

}  // namespace

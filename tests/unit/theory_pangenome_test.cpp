// tests/unit/theory_pangenome_test.cpp -- pangenome sizes, their progress
// display, the tail sum and the persistent pangenome.
#include <gtest/gtest.h>

#include <gsl/gsl_math.h>
#include <gsl/gsl_sf_psi.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "tavrigen/progress.h"
#include "theory/pangenome.h"

using namespace tavrigen;

namespace {

// The progress of one sum with the given number of steps, written as "[",
// a dot per step, "]".
std::string progress_steps(int dots) { return "[" + std::string(static_cast<size_t>(dots), '.') + "]"; }

// The progress pangenome_size reports for N genomes, written the same way.
std::string reported_progress(uint64_t N) {
    std::string text;
    const ProgressCallback record = [&text](ProgressEvent event) {
        switch (event) {
            case ProgressEvent::kStart: text += "["; break;
            case ProgressEvent::kStep: text += "."; break;
            case ProgressEvent::kEnd: text += "]"; break;
        }
    };
    pangenome_size(1.0f, 1.0L, N, 0.0f, &record);
    return text;
}

float square(float x, float /*unused*/) { return x * x; }

}  // namespace

TEST(TheoryPangenome, SmallSamples) {
    EXPECT_EQ(pangenome_size(3.0f, 0.5L, 0, 17.0f), 17.0f);
    EXPECT_FLOAT_EQ(pangenome_size(3.0f, 0.5L, 1, 17.0f), 6.0f + 17.0f);
    EXPECT_FLOAT_EQ(pangenome_size(3.0f, 0.5L, 2, 17.0f), 6.0f + 2.0f + 17.0f);
    EXPECT_TRUE(std::isinf(pangenome_size(3.0f, 0.0L, 5, 17.0f)));
}

// The progress starts above 10000 genomes: one step for every i that is a
// multiple of N/50, i = 0 included, so 51 dots unless 50 divides N. The
// digamma path from 10^8 on reports the same. Nothing is printed.
TEST(TheoryPangenome, ProgressDisplay) {
    struct Case {
        uint64_t N;
        std::string text;
    };
    for (const Case& c : {Case{10000, ""}, Case{10001, progress_steps(51)}, Case{50000, progress_steps(50)},
                          Case{100000000, progress_steps(50)}, Case{100000001, progress_steps(51)}}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(reported_progress(c.N), c.text) << c.N;
        pangenome_size(1.0f, 1.0L, c.N, 0.0f);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.N;
    }
}

// The digamma form of the sum against the term-by-term loop in long double,
// below and at the size where the pangenome switches from one to the other.
TEST(TheoryPangenome, DigammaAgreesWithTheLoop) {
    for (uint64_t N : {1000000ULL, 10000000ULL}) {
        for (long double rho : {0.01L, 0.5L, 1.0L, 3.7L, 19.9L, 250.0L}) {
            const long double loop = pangenome_sum_terms(rho, N);
            const long double fast = pangenome_sum_digamma(rho, N);
            EXPECT_LT(fabsl(fast - loop), 1e-12L * loop) << N << " " << static_cast<double>(rho);
        }
    }
    const uint64_t N = 100000000ULL;
    for (long double rho : {0.3L, 2.0L}) {
        const long double loop = pangenome_sum_terms(rho, N);
        EXPECT_LT(fabsl(pangenome_sum_digamma(rho, N) - loop), 1e-12L * loop) << static_cast<double>(rho);
        const float size = pangenome_size(40.0f, rho, N, 1000.0f);
        EXPECT_FLOAT_EQ(size, static_cast<float>(40.0L * loop + 1000.0L));
    }
}

// Summing the spectrum of N genomes over every class gives the pangenome
// without core; for the report's arguments nothing is printed.
TEST(TheoryPangenome, TailSum) {
    EXPECT_NEAR(genes_in_at_most(25.0f, 1.3f, 200, 200), pangenome_size(25.0f, 1.3L, 200, 0.0f),
                1e-5f * 25.0f * 5.0f);
    // K = 1: theta N / (N - 1 + rho), the singletons.
    EXPECT_FLOAT_EQ(genes_in_at_most(25.0f, 1.3f, 200, 1), 25.0f * 200.0f / 200.3f);
    testing::internal::CaptureStdout();
    genes_in_at_most(25.0f, 1.3f, 10000, 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// Trapezoid rule, x^2 over [0, 1] in two steps: h = 0.5,
// ((1 + 0) / 2 + 0.25) * 0.5 = 0.375. The persistent_integrand's value at x = 1 is 0 for
// rho > 1, 1 for rho = 1 and infinite for rho < 1.
TEST(TheoryPangenome, TrapezoidAndIntegrand) {
    EXPECT_EQ(trapezoid_integral(square, 0.0f, 1.0f, 2, 0.0f), 0.375f);
    EXPECT_EQ(persistent_integrand(1.0f, 2.0f), 0.0f);
    EXPECT_EQ(persistent_integrand(1.0f, 1.0f), 1.0f);
    EXPECT_TRUE(std::isinf(persistent_integrand(1.0f, 0.5f)));
    EXPECT_FLOAT_EQ(persistent_integrand(0.5f, 2.0f), 1.0f);  // (1 - x) / x
}

// integral_eps^1 x^-1 (1-x)^(rho-1) dx: ln(1/eps) for rho = 1, ln(1/eps) -
// (1 - eps) for rho = 2, 2 artanh(sqrt(1 - eps)) for rho = 0.5, and for small
// eps -ln eps - psi(rho) - gamma + (rho - 1) eps up to O(eps^2) in general.
TEST(TheoryPangenome, PersistentPangenome) {
    EXPECT_NEAR(persistent_pangenome_size(2.0f, 1.0f, 0.01f), 2.0 * std::log(100.0), 1e-6 * 9.2);
    EXPECT_NEAR(persistent_pangenome_size(2.0f, 2.0f, 0.01f), 2.0 * (std::log(100.0) - 0.99), 1e-6 * 7.2);
    // From rho = 1 on the trapezoid rule stands exactly as it is.
    EXPECT_EQ(
        persistent_pangenome_size(3.0f, 1.5f, 0.01f),
        static_cast<float>(3.0L * trapezoid_integral(persistent_integrand, 0.01f, 1.0f, 1000000, 1.5f)));

    // Below rho = 1 the persistent_integrand is infinite at x = 1 but the integral is not.
    for (float eps : {0.1f, 0.01f, 1e-4f}) {
        const double want = 2.0 * std::atanh(std::sqrt(1.0 - static_cast<double>(eps)));
        EXPECT_NEAR(persistent_pangenome_size(1.0f, 0.5f, eps), want, 1e-6 * want) << eps;
    }
    for (float rho : {0.05f, 0.3f, 0.9f}) {
        const double eps = 1e-4;
        const double want =
            -std::log(eps) - gsl_sf_psi(rho) - M_EULER + (static_cast<double>(rho) - 1.0) * eps;
        EXPECT_NEAR(persistent_pangenome_size(10.0f, rho, static_cast<float>(eps)), 10.0 * want,
                    1e-6 * 10.0 * want)
            << rho;
    }

    // rho <= 0: the quantity is infinite, and so is the trapezoid's value.
    EXPECT_TRUE(std::isinf(persistent_pangenome_size(1.0f, 0.0f, 0.01f)));
}

// The trapezoid on threads adds the same values in the same order as the one on the calling
// thread: equal bits for every thread count, step count (a piece boundary falls inside or not)
// and parameter, the persistent pangenome with them.
TEST(TheoryPangenome, TrapezoidOnThreadsIsTheSerialSum) {
    ThreadPool pool;
    for (int count : {1, 2, 3, 7}) {
        const Threads threads{&pool, count};
        for (int steps : {1, 2, 5, 16384, 16385, 100003, 1000000}) {
            for (float rho : {1.0f, 1.5f, 2.0f, 7.25f}) {
                EXPECT_EQ(
                    trapezoid_integral_on_threads(persistent_integrand, 0.01f, 1.0f, steps, rho, threads),
                    trapezoid_integral(persistent_integrand, 0.01f, 1.0f, steps, rho))
                    << count << " threads, " << steps << " steps, rho " << rho;
            }
        }
        for (float rho : {0.5f, 1.0f, 1.9f, 3.0f}) {
            EXPECT_EQ(persistent_pangenome_size(1000.0f, rho, 0.01f, threads),
                      persistent_pangenome_size(1000.0f, rho, 0.01f))
                << count << " threads, rho " << rho;
        }
    }
}

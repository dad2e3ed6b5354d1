// tests/unit/hostile_pangenome_test.cpp -- the pangenome sum for a very
// negative loss rate and a huge population, as -r and -g can ask for it.
#include <cmath>
#include <cstdint>

#include <gtest/gtest.h>

#include "theory/pangenome.h"

using namespace tavrigen;

namespace {

// rho = -2e6 + 0.5: two million negative terms before the sum crosses zero;
// the series for them must agree with adding all three million terms.
TEST(HostilePangenome, ManyNegativeTermsAgreeWithTheLoop) {
    const long double rho = -2000000.0L + 0.5L;
    const uint64_t N = 3000000;
    const long double loop = pangenome_sum_terms(rho, N);
    const long double series = pangenome_sum_digamma(rho, N);
    EXPECT_NEAR(static_cast<double>(series), static_cast<double>(loop), 1e-9);
}

// rho = -1e30 and N = 2^64 - 1: every term is about -1/1e30, so the sum is
// about -N/1e30 = -1.8447e-11. Adding the terms one by one never ends.
TEST(HostilePangenome, HugeNegativeRhoEndsAtOnce) {
    const long double rho = -1.0e30L;
    const uint64_t N = UINT64_MAX;
    const long double sum = pangenome_sum_digamma(rho, N);
    const double expected = -static_cast<double>(N) / 1.0e30;
    EXPECT_NEAR(static_cast<double>(sum) / expected, 1.0, 1e-9);
}

}  // namespace

// tests/unit/hostile_chisquare_test.cpp -- the rescaled statistic on counts
// beyond the range of an int, as a negative loss rate can draw them.
#include <string>

#include <gtest/gtest.h>

#include "simulation/chisquare.h"
#include "tavrigen/diagnostics.h"

using namespace tavrigen;

namespace {

// Two classes of 3e9 genes each and a core class:
//   N = 6e9 (beyond int), E = 1 + 1 = 2, R = 6e9 * 1 / 2 = 3e9 per class,
//   so both squared differences are 0 and the statistic is 0, with no warning.
TEST(HostileChisquare, CountsBeyondIntAreSummedWhole) {
    const float obs[3] = {3.0e9f, 3.0e9f, 5.0f};
    const float exp[3] = {1.0f, 1.0f, 1.0f};
    Diagnostics diagnostics;
    const float chi = chi_square_rescaled(obs, exp, 3, &diagnostics);
    EXPECT_TRUE(diagnostics.empty());
    EXPECT_EQ(chi, 0.0f);
}

}  // namespace

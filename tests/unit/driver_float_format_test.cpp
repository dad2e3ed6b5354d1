// tests/unit/driver_float_format_test.cpp -- the "%.Nf" formatter of the simulation files
// against snprintf, byte for byte: edge values, ties, and many random float bit patterns.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "driver/float_format.h"
#include "driver/sim_files.h"

namespace {

// Gives the expected text. The longest case, -3.4028235e38 with three decimals, takes 44
// characters, so 80 leave room. Widening the float to double is exact and adds no rounding of its
// own.
std::string printf_fixed(float v, int decimals) {
    char buf[80];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, static_cast<double>(v));
    return buf;
}

std::string ours(float v, int decimals) {
    std::string s;
    tavrigen::append_fixed(&s, v, decimals);
    return s;
}

// Copies the bits rather than converting the number, which reaches patterns no literal gives, such
// as NaNs with other payloads.
float from_bits(uint32_t b) {
    float v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

TEST(FloatFormat, EdgeValuesAsPrintf) {
    const float inf = std::numeric_limits<float>::infinity();
    const float values[] = {0.0f,
                            -0.0f,
                            0.005f,
                            0.015f,
                            0.025f,
                            -0.001f,
                            0.05f,
                            0.25f,
                            0.125f,
                            0.375f,
                            2.5f,
                            -2.5f,
                            1.005f,
                            99.995f,
                            1e-45f,
                            -1e-45f,
                            1.17549435e-38f,
                            16777216.0f,
                            16777217.0f,
                            4e9f,
                            3.4028235e38f,
                            -3.4028235e38f,
                            inf,
                            -inf,
                            std::nanf(""),
                            -std::nanf(""),
                            from_bits(0x7fc00001u),
                            from_bits(0xffffffffu),
                            8388607.5f,
                            0.05000001f};
    for (float v : values)
        for (int d = 0; d <= 3; ++d) EXPECT_EQ(ours(v, d), printf_fixed(v, d)) << "decimals " << d;
    // The pieces of the simulation files.
    std::string chis, counts;
    tavrigen::append_sim_chi(&chis, 12.345f);
    // 0.05f is stored slightly above 0.05, so one decimal gives 0.1.
    const float Y[3] = {3.0f, 0.05f, -inf};
    tavrigen::append_sim_counts(&counts, Y, 3);
    EXPECT_EQ(chis, printf_fixed(12.345f, 2) + "\t");
    EXPECT_EQ(counts, "3.0\t0.1\t-inf\n");
}

// The fixed seed makes the same patterns come up in each run. ASSERT stops at the first mismatch
// instead of reporting a long series of them.
TEST(FloatFormat, RandomBitPatternsAndTiesAsPrintf) {
    std::mt19937 g(15);
    for (int i = 0; i < 400000; ++i) {
        uint32_t b = static_cast<uint32_t>(g());
        // Half of them in the range of statistics and counts, where the decimals matter.
        if (i % 2 == 1) b = (b & 0x807fffffu) | (static_cast<uint32_t>(110u + g() % 50u) << 23);
        // Even rounds use the raw bits, including infinities, NaNs and subnormals. Odd rounds keep
        // sign and fraction but draw an exponent field from 110 to 159, for magnitudes from 2^-17
        // up to just under 2^33.
        const float v = from_bits(b);
        for (int d = 0; d <= 3; ++d)
            ASSERT_EQ(ours(v, d), printf_fixed(v, d)) << std::hex << b << " decimals " << d;
    }
    // Exact ties at every decimal place: multiples of 1/8 and 1/64.
    for (int k = -20000; k <= 20000; ++k) {
        // 0.5, 0.25, 0.125 and 0.0625 are halfway cases at 0, 1, 2 and 3 decimals; the last is no
        // multiple of 1/8, so it needs the steps of 1/64. Both divisions are exact in float.
        for (float v : {static_cast<float>(k) / 8.0f, static_cast<float>(k) / 64.0f}) {
            for (int d = 0; d <= 3; ++d) ASSERT_EQ(ours(v, d), printf_fixed(v, d)) << v << " decimals " << d;
        }
    }
}

}  // namespace

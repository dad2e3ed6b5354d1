// tests/unit/spectrum_convolution_test.cpp -- the vector convolution kernel
// against the plain loop, bit for bit, on every kernel this processor runs:
// random sizes and values, the block edges, and values that are not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "reference/convolution_reference.h"
#include "spectrum/convolution.h"

namespace {

using tavrigen::ConvolutionIsa;

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
// Written past top by nobody: a kernel that stores a lane beyond top shows.
constexpr float kUntouched = 12345.678f;

std::vector<ConvolutionIsa> kernels() {
    std::vector<ConvolutionIsa> out;
    for (ConvolutionIsa isa : {ConvolutionIsa::scalar, ConvolutionIsa::sse2, ConvolutionIsa::avx2}) {
        if (tavrigen::convolution_isa_supported(isa)) out.push_back(isa);
    }
    return out;
}

// Stands for convolve_distributions, which picks its kernel by size.
const ConvolutionIsa kDispatched = static_cast<ConvolutionIsa>(-1);

const char* name(ConvolutionIsa isa) {
    if (isa == kDispatched) return "dispatched";
    switch (isa) {
        case ConvolutionIsa::scalar: return "scalar";
        case ConvolutionIsa::sse2: return "sse2";
        case ConvolutionIsa::avx2: return "avx2";
    }
    return "?";
}

// Equal bit patterns (so -0 differs from +0), except that any two
// not-a-numbers count as equal: which operand's NaN an instruction passes
// on is the compiler's choice.
bool same_bits(float a, float b) {
    if (std::isnan(a) && std::isnan(b)) return true;
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Runs every kernel on the inputs, and the dispatching entry point, and
// compares each with the plain loop; returns a description of the first
// difference, empty when there is none.
std::string compare_kernels(const std::vector<float>& side1, const std::vector<float>& side2, int count) {
    const int n1 = static_cast<int>(side1.size());
    const int n2 = static_cast<int>(side2.size());
    const int top = n1 + n2 - 2 < count ? n1 + n2 - 2 : count;
    // Room for every lane of a last block, to catch stores past top.
    const size_t room = static_cast<size_t>(top < 0 ? 0 : top + 1) + 64;
    std::vector<float> expected(room, kUntouched);
    if (reference::convolve_distributions(side1.data(), n1, side2.data(), n2, count, expected.data()) != top)
        return "reference top";
    std::vector<ConvolutionIsa> runs = kernels();
    runs.push_back(kDispatched);
    for (ConvolutionIsa isa : runs) {
        std::vector<float> got(room, kUntouched);
        const int returned =
            isa == kDispatched
                ? tavrigen::convolve_distributions(side1.data(), n1, side2.data(), n2, count, got.data())
                : tavrigen::convolve_distributions_on(isa, side1.data(), n1, side2.data(), n2, count,
                                                      got.data());
        const std::string where = std::string(name(isa)) + " n1=" + std::to_string(n1) +
                                  " n2=" + std::to_string(n2) + " count=" + std::to_string(count);
        if (returned != top) return where + ": returned " + std::to_string(returned);
        for (size_t m = 0; m < room; ++m) {
            if (!same_bits(got[m], expected[m]))
                return where + ": m=" + std::to_string(m) + " got " + std::to_string(got[m]) + " expected " +
                       std::to_string(expected[m]);
        }
    }
    return "";
}

// A distribution of copies as the recursion makes them: nonnegative, summing
// to about 1, with a long tail of small and denormal entries.
std::vector<float> distribution(int n, std::mt19937_64& gen) {
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    float total = 0.0f;
    for (float& x : v) {
        x = u(gen);
        total += x;
    }
    const float decay = 1.0f - 30.0f / static_cast<float>(n + 30);
    float scale = 1.0f;
    for (float& x : v) {
        x = x / total * scale;
        scale *= decay;
    }
    return v;
}

// Replaces a few entries by zeros of either sign, denormals, tiny and huge
// values, infinities and not-a-numbers.
void sprinkle(std::vector<float>* v, int how_many, std::mt19937_64& gen) {
    const float specials[] = {0.0f,   -0.0f, 1e-40f, -1e-42f, std::numeric_limits<float>::denorm_min(),
                              1e-20f, 3e38f, -3e38f, kInf,    -kInf,
                              kNaN};
    std::uniform_int_distribution<size_t> at(0, v->size() - 1);
    std::uniform_int_distribution<size_t> pick(0, sizeof specials / sizeof specials[0] - 1);
    for (int k = 0; k < how_many; ++k) (*v)[at(gen)] = specials[pick(gen)];
}

TEST(SpectrumConvolution, BestKernelIsSupported) {
    EXPECT_TRUE(tavrigen::convolution_isa_supported(ConvolutionIsa::scalar));
    EXPECT_TRUE(tavrigen::convolution_isa_supported(ConvolutionIsa::sse2));
    EXPECT_TRUE(tavrigen::convolution_isa_supported(tavrigen::convolution_isa_best()));
}

// Sizes around the block widths (4 and 8 lanes, groups of 16 and 32), where
// the ragged ends of a group cover all of it or meet in the middle, and the
// degenerate ones: a single entry, a count of 0, a count below zero.
TEST(SpectrumConvolution, BlockEdgesMatchPlainLoop) {
    std::mt19937_64 gen(11);
    const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 34, 63, 64, 65, 100};
    for (int n1 : sizes) {
        for (int n2 : sizes) {
            const std::vector<float> a = distribution(n1, gen);
            const std::vector<float> b = distribution(n2, gen);
            for (int count : {n1 + n2 - 2, n1 + n2 + 40, (n1 + n2) / 2, 0, 1, 31, -1, -5}) {
                const std::string diff = compare_kernels(a, b, count);
                ASSERT_EQ(diff, "");
            }
        }
    }
}

TEST(SpectrumConvolution, RandomSizesAndValuesMatchPlainLoop) {
    std::mt19937_64 gen(20261223);
    std::uniform_int_distribution<int> small(1, 70);
    std::uniform_int_distribution<int> large(1, 2000);
    std::uniform_int_distribution<int> coin(0, 3);
    for (int t = 0; t < 400; ++t) {
        const int n1 = t % 8 == 0 ? large(gen) : small(gen);
        const int n2 = t % 8 == 4 || t % 16 == 8 ? large(gen) : small(gen);
        std::vector<float> a = distribution(n1, gen);
        std::vector<float> b = distribution(n2, gen);
        if (coin(gen) == 0) {
            sprinkle(&a, 1 + n1 / 50, gen);
            sprinkle(&b, 1 + n2 / 50, gen);
        }
        // Full arrays convolve only up to count, short ones all the way.
        std::uniform_int_distribution<int> below(0, n1 + n2 - 2);
        const int count = coin(gen) == 1 ? below(gen) : n1 + n2 - 2 + coin(gen);
        const std::string diff = compare_kernels(a, b, count);
        ASSERT_EQ(diff, "") << "case " << t;
    }
}

// Lanes at a group's ragged ends must add nothing at all: a zero from the
// padding around side2 times an infinite side1 would give NaN. Signed zeros
// and underflowing products check the rounding of each step.
TEST(SpectrumConvolution, TermsOutsideTheArraysAreNeverFormed) {
    struct Case {
        float side1, side2;
    };
    const Case cases[] = {{kInf, 1.0f},  {1.0f, kInf},   {-kInf, 0.5f},    {kNaN, 1.0f}, {-0.0f, 1.0f},
                          {1.0f, -0.0f}, {-0.0f, -0.0f}, {1e-30f, 1e-30f}, {0.0f, kInf}};
    for (const Case& c : cases) {
        for (int n1 : {1, 3, 17, 40, 130}) {
            for (int n2 : {1, 2, 9, 33, 77}) {
                const std::vector<float> a(static_cast<size_t>(n1), c.side1);
                const std::vector<float> b(static_cast<size_t>(n2), c.side2);
                for (int count : {n1 + n2 - 2, n1 / 2}) {
                    const std::string diff = compare_kernels(a, b, count);
                    ASSERT_EQ(diff, "") << c.side1 << " * " << c.side2;
                }
            }
        }
    }
}

}  // namespace

namespace {

// Outputs in parts, as threads share one convolution out: every part the bits the whole call
// writes there and nothing outside it, for parts of one group to all of them, on random sizes
// (the plain loop's below 40 outputs too) and on values that are not finite.
TEST(SpectrumConvolution, OutputsInPartsAreTheWholeCallsBits) {
    std::mt19937_64 gen(4021);
    std::uniform_int_distribution<int> size(1, 3000);
    for (int t = 0; t < 60; ++t) {
        const int n1 = t < 6 ? 1 + t : size(gen);
        const int n2 = t < 6 ? 3 : size(gen);
        std::vector<float> a = distribution(n1, gen);
        std::vector<float> b = distribution(n2, gen);
        if (t % 4 == 3) {
            sprinkle(&a, 1 + n1 / 50, gen);
            sprinkle(&b, 1 + n2 / 50, gen);
        }
        const int count = t % 3 == 0 ? (n1 + n2) / 2 : n1 + n2;
        const int top = tavrigen::convolution_top(n1, n2, count);
        std::vector<float> whole(static_cast<size_t>(top) + 1);
        tavrigen::convolve_distributions(a.data(), n1, b.data(), n2, count, whole.data());
        for (int groups : {1, 3, 32, 1000000}) {
            const int part = groups * tavrigen::kConvolutionGroup;
            std::vector<float> parts(static_cast<size_t>(top) + 2, kUntouched);
            for (int first = part; first <= top; first += part) {
                tavrigen::convolve_distribution_outputs(a.data(), n1, b.data(), n2, count, first,
                                                        first + part - 1, parts.data());
            }
            // The first part last, over outputs the others wrote already and must not change.
            tavrigen::convolve_distribution_outputs(a.data(), n1, b.data(), n2, count, 0, part - 1,
                                                    parts.data());
            for (int m = 0; m <= top; ++m)
                ASSERT_TRUE(same_bits(parts[static_cast<size_t>(m)], whole[static_cast<size_t>(m)]))
                    << "case " << t << ", parts of " << part << ", output " << m;
            EXPECT_EQ(parts[static_cast<size_t>(top) + 1], kUntouched) << "case " << t;
        }
    }
}

}  // namespace

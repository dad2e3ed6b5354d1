// tests/unit/simulation_bias_spectrum_test.cpp -- the sampling-bias model's spectrum given the
// tree: the subset enumeration (kept up to 12 genomes) and the recursion (used above) give the
// same values up to single-precision rounding, on drawn trees with lengthened leaf branches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "simulation/biased_simulation.h"
#include "simulation/random.h"
#include "simulation/random_tree.h"
#include "spectrum/subset_enumeration.h"
#include "spectrum/tree_conditional.h"
#include "theory/sampling_bias.h"

using namespace tavrigen;

TEST(SamplingBiasTreeSpectrum, EnumerationAndRecursionAgreeUpToTwentyGenomes) {
    Random random(gsl_rng_mt19937, 20261222);
    std::vector<Node*> work;
    EnumerationWorkspace enumeration;
    SpectrumWorkspace recursion;
    for (int n = 2; n <= 20; ++n) {
        const int trees = n <= 14 ? 3 : 1;
        for (int t = 0; t < trees; ++t) {
            Tree tree(n);
            draw_coalescent_tree(tree, work, random);
            lengthen_leaf_branches(tree, draw_extension_time(n, kBiasPopulation, random));
            for (float rho : {0.05f, 1.5f, 12.0f}) {
                if (n > 17 && rho == 12.0f) continue;  // 2^n subsets: keep the test short
                std::vector<float> a(static_cast<size_t>(n)), b(static_cast<size_t>(n));
                subset_enumeration_spectrum(tree, rho, enumeration, a.data());
                tree_spectrum(tree, rho, recursion, b.data());
                // The enumeration adds up to binom(n, n/2) float terms per class (184756 at
                // n = 20): its rounding error reaches some 1e-4 relative there.
                float scale = 0.0f;
                for (float v : b) scale = std::max(scale, std::fabs(v));
                for (int k = 0; k < n; ++k) {
                    const float tolerance = 3e-4f * std::max(std::fabs(b[k]), 1e-3f * scale);
                    EXPECT_NEAR(a[k], b[k], tolerance)
                        << "n " << n << " tree " << t << " rho " << rho << " class " << k + 1;
                }
            }
        }
    }
}

TEST(SamplingBiasTreeSpectrum, TheModelTakesTheEnumerationUpToItsLimitOnly) {
    Random random(gsl_rng_mt19937, 7);
    std::vector<Node*> work;
    for (int n : {kBiasSubsetEnumerationUpTo, kBiasSubsetEnumerationUpTo + 1}) {
        Tree tree(n);
        draw_coalescent_tree(tree, work, random);
        std::vector<float> chosen(static_cast<size_t>(n)), expected(static_cast<size_t>(n));
        BiasSpectrumWorkspace ws;
        sampling_bias_tree_spectrum(tree, 2.0f, ws, chosen.data());
        if (n <= kBiasSubsetEnumerationUpTo) {
            EnumerationWorkspace e;
            subset_enumeration_spectrum(tree, 2.0f, e, expected.data());
        } else {
            SpectrumWorkspace r;
            tree_spectrum(tree, 2.0f, r, expected.data());
        }
        EXPECT_EQ(chosen, expected) << n;
    }
}

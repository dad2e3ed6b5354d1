// tests/unit/spectrum_subset_enumeration_test.cpp -- branch loss probabilities and
// the spectrum by subset enumeration, against closed forms and the recursion.
#include <gtest/gtest.h>

#include <gsl/gsl_rng.h>

#include <cmath>
#include <vector>

#include "estimation/gsl_handles.h"
#include "spectrum/subset_enumeration.h"
#include "test_support.h"
#include "tree/node.h"
#include "tree/rooting.h"

namespace {

using testsupport::Branch;
using testsupport::enumeration_spectrum;
using testsupport::makepool;
using testsupport::recursion_spectrum;
using testsupport::seeded_generator;

// A random binary tree: repeatedly join two random free nodes under the next
// inner record, so that the last join is the built root 2n-2.
std::vector<Branch> randombranches(gsl_rng* rng, int n) {
    std::vector<int> free;
    for (int i = 0; i < n; ++i) free.push_back(i);
    std::vector<Branch> branches;
    for (int next = n; free.size() > 1; ++next) {
        for (int side = 0; side < 2; ++side) {
            const size_t pick = gsl_rng_uniform_int(rng, free.size());
            const float length = 0.05f + 1.45f * static_cast<float>(gsl_rng_uniform(rng));
            branches.push_back({next, free[pick], length});
            free.erase(free.begin() + static_cast<long>(pick));
        }
        free.push_back(next);
    }
    return branches;
}

// Star of three leaves around node 3, built as ((0:0.5,1:0.5):0.25,2:0.75):
//
//        0
//         \0.5
//          3 --1.0-- 2
//         /0.5
//        1
std::vector<Node> star() { return makepool(3, {{3, 0, 0.5f}, {3, 1, 0.5f}, {4, 3, 0.25f}, {4, 2, 0.75f}}); }

}  // namespace

// Two genomes at distance d: out = (2(1 - e), e), e = exp(-rho d / 2), the
// same as the recursion gives.
TEST(SpectrumEnumeration, TwoGenomesAtDistanceD) {
    for (float rho : {0.5f, 1.0f, 4.0f}) {
        std::vector<Node> pool = makepool(2, {{2, 0, 0.25f}, {2, 1, 0.5f}});
        const std::vector<float> out = enumeration_spectrum(pool, 2, rho);
        const float e = std::exp(-rho * 0.75f / 2.0f);
        EXPECT_FLOAT_EQ(out[0], 2.0f * (1.0f - e)) << rho;
        EXPECT_FLOAT_EQ(out[1], e) << rho;
    }
}

// For rho = 2, with f_i = exp(-l_i): the slot of 3 towards leaf i holds
// 1 - f_i; the slot of leaf 0 towards 3 holds f_0 (1-f_1)(1-f_2) + 1 - f_0,
// a gene of leaf 0 lost towards both other leaves; spare slots hold 0.
TEST(SpectrumEnumeration, LossProbabilitiesOfTheStar) {
    std::vector<Node> pool = star();
    root_subtree(&pool[0], nullptr);
    reset_loss_probabilities(&pool[0]);
    compute_all_loss_probabilities(pool.data(), 3, 2.0f);
    const float f0 = std::exp(-0.5f);
    const float f2 = std::exp(-1.0f);
    EXPECT_FLOAT_EQ(pool[3].lossp[0], 1.0f - f0);  // towards leaf 0
    EXPECT_FLOAT_EQ(pool[3].lossp[1], 1.0f - f0);  // towards leaf 1
    EXPECT_FLOAT_EQ(pool[3].lossp[2], 1.0f - f2);  // towards leaf 2
    EXPECT_FLOAT_EQ(pool[0].lossp[2], f0 * (1.0f - f0) * (1.0f - f2) + 1.0f - f0);
    EXPECT_FLOAT_EQ(pool[2].lossp[2], f2 * (1.0f - f0) * (1.0f - f0) + 1.0f - f2);
    for (int leaf = 0; leaf < 3; ++leaf) {
        EXPECT_EQ(pool[leaf].lossp[0], 0.0f) << leaf;
        EXPECT_EQ(pool[leaf].lossp[1], 0.0f) << leaf;
    }
    EXPECT_EQ(pool[2].parent, nullptr);  // left rooted at genome n-1

    // Without reset_loss_probabilities the memo keeps every value of the first rho.
    std::vector<float> before;
    for (int i = 0; i < 4; ++i) before.insert(before.end(), pool[i].lossp, pool[i].lossp + 3);
    compute_all_loss_probabilities(pool.data(), 3, 0.1f);
    std::vector<float> after;
    for (int i = 0; i < 4; ++i) after.insert(after.end(), pool[i].lossp, pool[i].lossp + 3);
    EXPECT_EQ(after, before);
}

// rho = 0: nothing is ever lost, so only the set of all genomes contributes.
TEST(SpectrumEnumeration, NoLoss) {
    std::vector<Node> pool = star();
    const std::vector<float> out = enumeration_spectrum(pool, 3, 0.0f);
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f, 1.0f}));
    for (int i = 0; i < 4; ++i)
        for (int s = 0; s < 3; ++s) EXPECT_EQ(pool[i].lossp[s], 0.0f) << i << " " << s;
}

// Both ways of computing the spectrum agree up to float rounding on random
// trees, and the enumeration leaves the tree rooted at genome 0, all marked 1.
TEST(SpectrumEnumeration, AgreesWithTheRecursion) {
    GslRngHandle rng = seeded_generator(20240611UL);
    for (int trial = 0; trial < 40; ++trial) {
        const int n = 2 + trial % 11;
        const float rho = 0.1f + 3.0f * static_cast<float>(gsl_rng_uniform(rng.get()));
        const std::vector<Branch> branches = randombranches(rng.get(), n);
        std::vector<Node> a = makepool(n, branches);
        std::vector<Node> b = makepool(n, branches);
        const std::vector<float> fast = recursion_spectrum(a, n, rho);
        const std::vector<float> slow = enumeration_spectrum(b, n, rho);
        for (int k = 1; k <= n; ++k)
            EXPECT_NEAR(slow[k - 1], fast[k - 1], 1e-4f * fast[k - 1] + 1e-6f)
                << "n " << n << " rho " << rho << " k " << k;
        EXPECT_EQ(b[0].parent, nullptr);
        for (int i = 0; i < 2 * n - 2; ++i) EXPECT_EQ(b[i].marked, 1) << i;
    }
}

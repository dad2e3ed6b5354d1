// tests/unit/extended_spectrum_fast_vs_reference_test.cpp -- the long double spectrum given a
// tree against its plain form: bit for bit, on random trees (balanced, drawn, caterpillars) and
// loss rates from none to so large that float underflows.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "reference/extended_likelihood_reference.h"
#include "spectrum/extended_spectrum.h"
#include "test_support.h"

namespace {

using namespace tavrigen;

bool same_bits(const std::vector<long double>& a, const std::vector<long double>& b) {
    if (a.size() != b.size()) return false;
    // The 80 bits of the value; the padding of a long double in memory holds no value.
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::memcmp(&a[i], &b[i], 10) != 0) return false;
    }
    return true;
}

TEST(ExtendedSpectrumFastVsReference, BitIdenticalOnRandomTrees) {
    Random random = testsupport::seeded_random(11);
    const long double rhos[] = {0.0L, 1e-6L, 0.37L, 2.8L, 17.0L, 400.0L};
    int trees = 0;
    for (int t = 0; t < 240; ++t) {
        const int n = t % 12 == 0 ? 200 + t : 2 + t % 37;
        Tree tree = t % 5 == 4 ? testsupport::makecaterpillar(n, 0.01f * static_cast<float>(t % 7 + 1))
                               : testsupport::drawn_tree(n, random);
        const long double rho = rhos[static_cast<size_t>(t) % (sizeof rhos / sizeof rhos[0])];
        std::vector<long double> fast, plain;
        tree_spectrum_extended(tree, rho, &fast);
        reference::tree_spectrum_extended(tree, rho, &plain);
        ASSERT_TRUE(same_bits(fast, plain))
            << "n = " << n << ", rho = " << static_cast<double>(rho) << ", tree " << t;
        ++trees;
    }
    EXPECT_EQ(trees, 240);
}

// The convolution reads its entries as pairs of doubles where they come back whole, moved by a
// power of two where they span more binades than double holds (the deep tails at large loss
// rates on larger trees), and as they are otherwise: the same bits in each case.
TEST(ExtendedSpectrumFastVsReference, SameBitsWhereEntriesLeaveTheRangeOfDouble) {
    Random random = testsupport::seeded_random(17);
    for (int n : {600, 1500}) {
        const Tree tree = testsupport::drawn_tree(n, random);
        for (long double rho : {30.0L, 90.0L, 250.0L, 2000.0L}) {
            std::vector<long double> fast, plain;
            tree_spectrum_extended(tree, rho, &fast);
            reference::tree_spectrum_extended(tree, rho, &plain);
            EXPECT_TRUE(same_bits(fast, plain)) << "n = " << n << ", rho = " << static_cast<double>(rho);
        }
    }
}

// A tree with more entries than may be kept is made in stretches from saves, twice over: the
// same bits for stretches of any length (down to one node each), on deep and on drawn trees.
TEST(ExtendedSpectrumFastVsReference, SameBitsInStretches) {
    ThreadPool pool;
    Random random = testsupport::seeded_random(3);
    for (int t = 0; t < 30; ++t) {
        const int n = 2 + 9 * t;
        const Tree tree =
            t % 2 == 0 ? testsupport::makecaterpillar(n, 0.05f) : testsupport::drawn_tree(n, random);
        std::vector<long double> plain;
        reference::tree_spectrum_extended(tree, 1.7L, &plain);
        for (size_t most : {size_t{0}, size_t{1}, size_t{40}, size_t{1000}}) {
            std::vector<long double> stretched;
            tree_spectrum_extended(tree, 1.7L, &stretched, {&pool, t % 3 == 0 ? 4 : 1}, most);
            EXPECT_TRUE(same_bits(stretched, plain))
                << "n = " << n << ", at most " << most << " entries kept";
        }
    }
}

// On threads the tree is cut into subtrees made side by side and the nodes above the cut are
// made with their sides, their splitting and their convolution shared out: the same bits for any
// number of threads (4500 genomes: the root's convolution is shared out too), at loss rates
// whose entries span few binades (split without a shift), very many (split with one) and more
// than long double's range allows that (read whole). A caterpillar's spine has the long thin
// convolutions.
TEST(ExtendedSpectrumFastVsReference, SameBitsOnThreads) {
    ThreadPool pool;
    Random random = testsupport::seeded_random(5);
    for (int n : {3, 40, 700, 4500}) {
        const Tree tree = testsupport::drawn_tree(n, random);
        for (long double rho : {2.5L, 400.0L, 30000.0L}) {
            if (n < 4500 && rho != 2.5L) continue;
            std::vector<long double> plain;
            reference::tree_spectrum_extended(tree, rho, &plain);
            for (int threads : {2, 3, 15}) {
                std::vector<long double> shared;
                tree_spectrum_extended(tree, rho, &shared, {&pool, threads});
                EXPECT_TRUE(same_bits(shared, plain))
                    << "n = " << n << ", rho " << static_cast<double>(rho) << ", threads " << threads;
            }
        }
    }
    const Tree spine = testsupport::makecaterpillar(3000, 0.01f);
    std::vector<long double> plain, shared;
    reference::tree_spectrum_extended(spine, 3.0L, &plain);
    tree_spectrum_extended(spine, 3.0L, &shared, {&pool, 7});
    EXPECT_TRUE(same_bits(shared, plain)) << "caterpillar";
}

}  // namespace

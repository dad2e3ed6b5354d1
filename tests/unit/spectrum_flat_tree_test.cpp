// tests/unit/spectrum_flat_tree_test.cpp -- the flat rooting and the recursion over it, and the
// genealogy drawn straight into it, against the records: the same trees field by field, and the
// same spectra bit for bit as the per-node arrays and the full arrays, on coalescent trees,
// caterpillars, trees with zero and huge branches, and loss rates from 0 to infinite.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "reference/tree_conditional_reference.h"
#include "simulation/flat_coalescent.h"
#include "simulation/neutral_simulation.h"
#include "simulation/random_tree.h"
#include "spectrum/flat_tree_spectrum.h"
#include "spectrum/tree_conditional.h"
#include "test_support.h"
#include "tree/tree.h"

namespace {

using namespace tavrigen;
using testsupport::same_state;
using testsupport::seeded_random;

constexpr float kInf = std::numeric_limits<float>::infinity();

uint32_t bits(float x) {
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Exactly the same bits: a NaN must also keep its sign and payload, since the program prints
// what it gets (the non-finite cases run the same full-array code on the same values).
void expect_same_bits(const std::vector<float>& a, const std::vector<float>& b, const char* what) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        ASSERT_EQ(bits(a[k]), bits(b[k])) << what << ": class " << k + 1 << " " << a[k] << " vs " << b[k];
}

// The straightforward ways: the steps over per-node arrays, and the full arrays of the
// reference, both on the records rooted at leaf 0.
std::vector<float> stepwise_spectrum(const Tree& tree, float rho) {
    SpectrumWorkspace ws;
    const int n = tree.leaves();
    std::vector<float> out(static_cast<size_t>(n), -7.0f);
    ws.attach(tree);
    init_spectrum_arrays(&tree[0], n, ws);
    compute_side_distributions(&tree[0], n, rho, ws);
    spectrum_from_sides(&tree[0], n, out.data(), rho, ws);
    return out;
}

std::vector<float> full_array_spectrum(const Tree& tree, float rho) {
    const int n = tree.leaves();
    std::vector<float> out(static_cast<size_t>(n), -7.0f);
    reference::SpectrumArrays arrays(tree);
    reference::init_spectrum_arrays(&tree[0], n, arrays);
    reference::compute_side_distributions(&tree[0], n, rho, arrays);
    reference::spectrum_from_sides(&tree[0], n, out.data(), rho, arrays);
    return out;
}

// The non-finite cases reach the full arrays, where a NaN's sign is the compiler's choice:
// compare those with the reference up to it.
bool same_up_to_nan(const std::vector<float>& a, const std::vector<float>& b) {
    for (size_t k = 0; k < a.size(); ++k) {
        if (std::isnan(a[k]) && std::isnan(b[k])) continue;
        if (bits(a[k]) != bits(b[k])) return false;
    }
    return a.size() == b.size();
}

void expect_same_flat(const FlatRootedTree& a, const FlatRootedTree& b) {
    ASSERT_EQ(a.leaves, b.leaves);
    ASSERT_EQ(a.places(), b.places());
    for (size_t p = 0; p < static_cast<size_t>(a.places()); ++p) {
        ASSERT_EQ(a.child1[p], b.child1[p]) << p;
        ASSERT_EQ(a.child2[p], b.child2[p]) << p;
        ASSERT_EQ(bits(a.dist[p]), bits(b.dist[p])) << p;
        ASSERT_EQ(bits(a.above[p]), bits(b.above[p])) << p;
    }
}

void expect_same_records(const Tree& a, const Tree& b) {
    ASSERT_EQ(a.node_count(), b.node_count());
    for (int i = 0; i < a.node_count(); ++i) {
        const Node& x = a[i];
        const Node& y = b[i];
        EXPECT_EQ(x.id, y.id) << i;
        EXPECT_EQ(a.index_of(x.parent), b.index_of(y.parent)) << i;
        EXPECT_EQ(a.index_of(x.child1), b.index_of(y.child1)) << i;
        EXPECT_EQ(a.index_of(x.child2), b.index_of(y.child2)) << i;
        EXPECT_EQ(bits(x.dist), bits(y.dist)) << i;
        for (int s = 0; s < 3; ++s) {
            EXPECT_EQ(a.index_of(x.relative[s]), b.index_of(y.relative[s])) << i << " slot " << s;
            EXPECT_EQ(bits(x.length[s]), bits(y.length[s])) << i << " slot " << s;
        }
    }
}

// The genealogy drawn into arrays is the tree draw_coalescent_tree draws, from the same draws
// (none more, none fewer), written out as records field for field and laid out flat as the
// records' rooting at leaf 0 is.
TEST(FlatCoalescent, IsTheDrawnTreeAsRecordsAndFlat) {
    for (int t = 0; t < 200; ++t) {
        const int n = t < 20 ? 2 + t : 2 + (t * 37) % 700;
        Random by_records = seeded_random(1000 + static_cast<unsigned long>(t));
        Random by_arrays = seeded_random(1000 + static_cast<unsigned long>(t));
        Tree drawn(n);
        std::vector<Node*> work;
        draw_coalescent_tree(drawn, work, by_records);
        CoalescentGenealogy g;
        draw_coalescent_genealogy(n, g, by_arrays);
        ASSERT_TRUE(same_state(by_records.get(), by_arrays.get())) << "n = " << n;

        Tree written(n);
        genealogy_to_tree(g, written, work);
        expect_same_records(drawn, written);

        FlatRootedTree from_draw, from_records;
        genealogy_rooted_at_leaf0(g, from_draw);
        ASSERT_TRUE(from_records.from_records(drawn));
        expect_same_flat(from_draw, from_records);
    }
}

// One run's shape against the drawn tree's spectrum by the per-node arrays, bit for bit, with a
// workspace reused from run to run and size to size; the loss rates include 0, tiny, huge and
// infinite ones, and negative ones whose values overflow (the flat recursion then gives way to
// the records and the full arrays).
TEST(FlatCoalescent, RunShapeIsTheSpectrumOfTheDrawnTree) {
    const float rhos[] = {1.5f, 0.0f, 1e-7f, 0.3f, 25.0f, 1e30f, kInf, -3.0f, -400.0f, 7.0f};
    NeutralRunWorkspace ws;
    for (int t = 0; t < 240; ++t) {
        const int n = 2 + (t * 13) % 150;
        const float rho = rhos[t % 10];
        Random run = seeded_random(77 + static_cast<unsigned long>(t));
        Random replay = seeded_random(77 + static_cast<unsigned long>(t));
        random_tree_spectrum(n, rho, run, ws);
        Tree tree(n);
        std::vector<Node*> work;
        draw_coalescent_tree(tree, work, replay);
        ASSERT_TRUE(same_state(run.get(), replay.get()));
        const std::vector<float> steps = stepwise_spectrum(tree, rho);
        expect_same_bits(ws.shape, steps, "run against steps");
        EXPECT_TRUE(same_up_to_nan(ws.shape, full_array_spectrum(tree, rho)))
            << "n = " << n << ", rho = " << rho;
    }
}

// tree_spectrum over the flat rooting against the per-node arrays where the flat recursion's
// own shortcuts matter: leaves and cherries only (a star-like bush of cherries), caterpillars
// whose every side is a leaf's, zero branches (e = 1 and w = 0), huge ones (e = 0), and a
// rooting that is not a plain tree, which the flat layout refuses.
TEST(FlatTreeSpectrum, MatchesTheStepsOnOddShapes) {
    const float rhos[] = {0.0f, 1e-6f, 1.5f, 1e30f, kInf, -kInf, -60.0f, std::nanf("")};
    std::vector<Tree> trees;
    trees.push_back(testsupport::makecaterpillar(2, 1.0f));
    trees.push_back(testsupport::makecaterpillar(3, 0.0f));
    trees.push_back(testsupport::makecaterpillar(45, 0.25f));
    trees.push_back(testsupport::makecaterpillar(130, 1e30f));
    Random random = seeded_random(5);
    for (int n : {4, 41, 200}) {
        Tree tree = testsupport::drawn_tree(n, random);
        trees.push_back(tree);
        tree.scale(0.0f);
        trees.push_back(tree);
        tree = testsupport::drawn_tree(n, random);
        tree.scale(1e35f);
        trees.push_back(tree);
    }
    SpectrumWorkspace ws;
    for (const Tree& tree : trees) {
        for (float rho : rhos) {
            std::vector<float> fast(static_cast<size_t>(tree.leaves()), -7.0f);
            tree_spectrum(tree, rho, ws, fast.data());
            const std::vector<float> steps = stepwise_spectrum(tree, rho);
            expect_same_bits(fast, steps, "tree_spectrum against steps");
            EXPECT_TRUE(same_up_to_nan(fast, full_array_spectrum(tree, rho)))
                << "n = " << tree.leaves() << ", rho = " << rho;
        }
    }

    // Record 0 with a parent: the tree is rooted elsewhere, which the flat layout refuses;
    // tree_spectrum then walks the records as the steps do.
    Tree elsewhere = testsupport::drawn_tree(9, random);
    elsewhere.root_at(3);
    FlatRootedTree flat;
    EXPECT_FALSE(flat.from_records(elsewhere));
    std::vector<float> fast(9);
    tree_spectrum(elsewhere, 1.5f, ws, fast.data());
    expect_same_bits(fast, stepwise_spectrum(elsewhere, 1.5f), "rooted elsewhere");
}

// The bound on the kept entries: above it the flat recursion makes the distributions twice, in
// stretches from saves, with the same numbers for every bound down to a stretch per place; a
// value that is not finite is found in either layout and leaves out untouched.
TEST(FlatTreeSpectrum, SameNumbersInStretchesAndNotFiniteLeavesOutUntouched) {
    Random random = seeded_random(3);
    std::vector<Tree> trees;
    trees.push_back(testsupport::drawn_tree(30, random));
    trees.push_back(testsupport::makecaterpillar(40, 0.05f));
    for (const Tree& tree : trees) {
        FlatRootedTree flat;
        ASSERT_TRUE(flat.from_records(tree));
        const size_t n = static_cast<size_t>(tree.leaves());
        for (double keep : {1e9, 300.0, 10.0, 0.0}) {
            FlatSpectrumWorkspace ws;
            std::vector<float> out(n, -7.0f);
            EXPECT_EQ(flat_tree_spectrum(flat, -1e4f, keep, ws, out.data()), FlatSpectrumStatus::kNotFinite);
            EXPECT_EQ(out[0], -7.0f) << "keep " << keep;
            for (float rho : {1.0f, 6.0f}) {
                ASSERT_EQ(flat_tree_spectrum(flat, rho, keep, ws, out.data()), FlatSpectrumStatus::kDone);
                expect_same_bits(out, stepwise_spectrum(tree, rho), "kept entries bounded");
            }
        }
    }
}

// On threads a large tree is cut into subtrees made side by side: the same numbers as on one
// thread, and a value that is not finite is still found (a caterpillar of 1600 genomes holds
// over a million entries, a drawn tree of 8000 some 150000, just above the least that is cut,
// one of 60000 over a million).
TEST(FlatTreeSpectrum, SameNumbersOnThreads) {
    ThreadPool pool;
    Random random = seeded_random(8);
    std::vector<Tree> trees;
    trees.push_back(testsupport::makecaterpillar(1600, 0.01f));
    trees.push_back(testsupport::drawn_tree(8000, random));
    trees.push_back(testsupport::drawn_tree(60000, random));
    for (const Tree& tree : trees) {
        FlatRootedTree flat;
        ASSERT_TRUE(flat.from_records(tree));
        const size_t n = static_cast<size_t>(tree.leaves());
        for (float rho : {0.4f, 3.0f}) {
            FlatSpectrumWorkspace one, many;
            std::vector<float> alone(n, -7.0f), shared(n, -7.0f);
            ASSERT_EQ(flat_tree_spectrum(flat, rho, 1e9, one, alone.data()), FlatSpectrumStatus::kDone);
            ASSERT_EQ(flat_tree_spectrum(flat, rho, 1e9, many, shared.data(), {&pool, 6}),
                      FlatSpectrumStatus::kDone);
            expect_same_bits(shared, alone, "on threads");
        }
        FlatSpectrumWorkspace ws;
        std::vector<float> out(n);
        EXPECT_EQ(flat_tree_spectrum(flat, -1e4f, 1e9, ws, out.data(), {&pool, 6}),
                  FlatSpectrumStatus::kNotFinite);
    }
}

}  // namespace

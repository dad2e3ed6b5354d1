// tests/unit/spectrum_tree_conditional_test.cpp -- the spectrum given a tree by the
// recursion: closed forms on small trees, limits, and the per-genome identity.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "spectrum/tree_conditional.h"
#include "test_support.h"
#include "tree/tree.h"

using namespace tavrigen;

namespace {

using testsupport::Branch;
using testsupport::makecaterpillar;
using testsupport::recursion_spectrum;
using testsupport::tree_from_branches;

// Each genome carries theta/rho families on average: sum_k k out[k-1] = n.
float genomesum(const std::vector<float>& out) {
    double s = 0.0;
    for (size_t k = 1; k <= out.size(); ++k) s += static_cast<double>(k) * static_cast<double>(out[k - 1]);
    return static_cast<float>(s);
}

}  // namespace

// Two genomes at path distance d = 0.25 + 0.5: e = exp(-rho d / 2) and the
// spectrum is (2(1 - e), e): each genome has 1 - e of its own families.
TEST(SpectrumRecursion, TwoGenomesAtDistanceD) {
    struct Case {
        float a, b, rho;
    };
    for (const Case& c : {Case{0.25f, 0.5f, 1.0f}, Case{0.1f, 0.1f, 3.0f}, Case{2.0f, 1.5f, 0.2f}}) {
        Tree tree = tree_from_branches(2, {{2, 0, c.a}, {2, 1, c.b}});
        const std::vector<float> out = recursion_spectrum(tree, 2, c.rho);
        const float e = std::exp(-c.rho * (c.a + c.b) / 2.0f);
        EXPECT_FLOAT_EQ(out[0], 2.0f * (1.0f - e)) << c.rho;
        EXPECT_FLOAT_EQ(out[1], e) << c.rho;
    }
}

// Built as ((0:0.5,1:0.5):0.25,2:0.75); taking the root out joins 3 and 2:
//
//        0
//         \0.5
//          3 --1.0-- 2          an unrooted star around node 3
//         /0.5
//        1
//
// With f_i = exp(-rho l_i / 2) the families at the centre reach exactly the
// leaves S with prob. prod_{S} f_i prod_{not S} (1 - f_i), and a leaf branch
// adds 1 - f_i families of its own. For rho = 2, a = e^-0.5, b = e^-1:
//   out3 = a^2 b                                       = 0.1353353
//   out2 = a^2 (1-b) + 2ab(1-a)                        = 0.4081339
//   out1 = 2a(1-a)(1-b) + b(1-a)^2 + 2(1-a) + (1-b)    = 1.7777263
TEST(SpectrumRecursion, ThreeLeafStar) {
    Tree tree = tree_from_branches(3, {{3, 0, 0.5f}, {3, 1, 0.5f}, {4, 3, 0.25f}, {4, 2, 0.75f}});
    const std::vector<float> out = recursion_spectrum(tree, 3, 2.0f);
    EXPECT_NEAR(out[0], 1.7777263f, 2e-6f);
    EXPECT_NEAR(out[1], 0.4081339f, 2e-6f);
    EXPECT_NEAR(out[2], 0.1353353f, 2e-6f);
    EXPECT_NEAR(genomesum(out), 3.0f, 1e-5f);
}

// ((0:0.3,1:0.2)5:0.4,2:0.9)6 and (3:0.1,4:0.6)7 joined at the built root 8:
//
//        0   1
//         \ /
//          5   2        3   4
//           \ /          \ /
//            6 ---1.2---- 7       (0.5 + 0.7 once the root is out)
//
// rho = 0: nothing is lost and nothing is gained below the root, so every
// family is core (out = 0, ..., 0, 1). With every branch 10^5 times longer
// each survival probability is 0 in float: every family sits in one genome,
// out[0] = n exactly.
TEST(SpectrumRecursion, NoLossAndTotalLoss) {
    const int n = 5;
    std::vector<Branch> branches = {{5, 0, 0.3f}, {5, 1, 0.2f}, {6, 5, 0.4f}, {6, 2, 0.9f},
                                    {7, 3, 0.1f}, {7, 4, 0.6f}, {8, 6, 0.5f}, {8, 7, 0.7f}};
    Tree tree = tree_from_branches(n, branches);
    const std::vector<float> none = recursion_spectrum(tree, n, 0.0f);
    for (int k = 1; k < n; ++k) EXPECT_EQ(none[k - 1], 0.0f) << k;
    EXPECT_EQ(none[n - 1], 1.0f);

    for (Branch& b : branches) b.length *= 1e5f;
    Tree far = tree_from_branches(n, branches);
    const std::vector<float> all = recursion_spectrum(far, n, 1.0f);
    EXPECT_EQ(all[0], static_cast<float>(n));
    for (int k = 2; k <= n; ++k) EXPECT_EQ(all[k - 1], 0.0f) << k;
}

// A single genome: the root has no children and holds theta/rho families.
TEST(SpectrumRecursion, SingleGenome) {
    Tree tree = tree_from_branches(1, {});
    const std::vector<float> out = recursion_spectrum(tree, 1, 0.7f);
    EXPECT_EQ(out[0], 1.0f);
}

// Leaf children are never revisited and every other entry is overwritten, so
// a second pass after one initialisation changes nothing, bit for bit.
TEST(SpectrumRecursion, SecondPassRepeatsTheArrays) {
    const int n = 6;
    Tree tree = makecaterpillar(n, 0.3f);
    SpectrumWorkspace ws;
    ws.attach(tree);
    init_spectrum_arrays(&tree[0], n, ws);
    compute_side_distributions(&tree[0], n, 1.3f, ws);
    std::vector<std::vector<float>> first;
    for (size_t i = 0; i < static_cast<size_t>(2 * n - 2); ++i) {
        first.push_back(ws.side1[i]);
        first.push_back(ws.side2[i]);
    }
    compute_side_distributions(&tree[0], n, 1.3f, ws);
    for (size_t i = 0; i < static_cast<size_t>(2 * n - 2); ++i) {
        EXPECT_EQ(ws.side1[i], first[2 * i]) << i;
        EXPECT_EQ(ws.side2[i], first[2 * i + 1]) << i;
    }
    // Leaves: the leaf itself on the child1 side, nothing on the child2 side.
    // Arrays end where the genomes on their side end.
    EXPECT_EQ(ws.is_leaf[3], 1);
    EXPECT_EQ(ws.side1[3], (std::vector<float>{0, 1}));
    EXPECT_EQ(ws.side2[3], (std::vector<float>{1}));
    // The root leaf counts itself on its empty child1 side, and its child2
    // side reaches the other n-1 genomes.
    EXPECT_EQ(ws.is_leaf[0], 0);
    EXPECT_EQ(ws.side1[0], (std::vector<float>{0, 1}));
    EXPECT_EQ(ws.side2[0].size(), static_cast<size_t>(n));
}

// A caterpillar rooted at its first leaf is a path of depth n-1; the walks
// must cope, and each genome still carries theta/rho families on average.
TEST(SpectrumRecursion, CaterpillarKeepsGenomeIdentity) {
    const int n = 300;
    Tree tree = makecaterpillar(n, 0.01f);
    const std::vector<float> out = recursion_spectrum(tree, n, 1.5f);
    EXPECT_NEAR(genomesum(out), static_cast<float>(n), 1e-3f * n);
    for (int k = 1; k <= n; ++k) EXPECT_GE(out[k - 1], 0.0f) << k;
}

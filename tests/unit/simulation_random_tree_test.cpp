// tests/unit/simulation_random_tree_test.cpp -- random coalescent trees, the
// lengthening of leaf branches and the random enlargement time.
#include <cmath>
#include <utility>
#include <vector>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "reference/random_tree_reference.h"
#include "simulation/gsl_handles.h"
#include "simulation/random.h"
#include "simulation/random_tree.h"
#include "test_support.h"
#include "tree/tree.h"

using namespace tavrigen;

namespace {

using testsupport::same_state;
using testsupport::seeded_generator;
using testsupport::seeded_random;

// A generator that replays a fixed list of uniform values, so that a test
// chooses every merger time and pick itself. Random::uniform returns the
// value unchanged; draws beyond the list are counted as overruns.
struct Script {
    std::vector<double> values;
    size_t next = 0;
    int overruns = 0;
};
Script g_script;

void script_set(void*, unsigned long) {}
unsigned long script_get(void*) { return 0; }
double script_get_double(void*) {
    if (g_script.next < g_script.values.size()) return g_script.values[g_script.next++];
    ++g_script.overruns;
    return 0.5;
}
const gsl_rng_type kScriptType = {"script", 0, 0, 1, script_set, script_get, script_get_double};

Random start_script(std::vector<double> values) {
    g_script = Script{std::move(values), 0, 0};
    return Random(&kScriptType, 0);
}

void skip_flat(gsl_rng* g, int draws) {
    for (int i = 0; i < draws; ++i) gsl_ran_flat(g, 0.0, 1.0);
}

int used_slots(const Node& v) {
    int used = 0;
    for (const Node* rel : v.relative) used += rel != nullptr;
    return used;
}

// Checks the unrooted structure of a finished random tree: leaves use one
// slot, inner nodes three, every branch is stored at both ends with one
// length, record 2n-2 is unreachable; and the rooting at leaf 0: dist is the
// path length from leaf 0, summed from the root down as root_subtree does.
void expect_tree_invariants(Tree& pool, int n) {
    Node* detached = &pool[2 * n - 2];
    for (int i = 0; i < 2 * n - 2; ++i) {
        const Node& v = pool[i];
        EXPECT_EQ(v.id, i);
        EXPECT_EQ(used_slots(v), i < n ? 1 : 3) << "node " << i;
        for (int s = 0; s < 3; ++s) {
            const Node* w = v.relative[s];
            if (!w) continue;
            EXPECT_NE(w, detached) << "node " << i;
            int back = 0;
            for (int t = 0; t < 3; ++t) {
                if (w->relative[t] == &v) {
                    ++back;
                    EXPECT_EQ(w->length[t], v.length[s]) << "branch " << i << "-" << w->id;
                }
            }
            EXPECT_EQ(back, 1) << "branch " << i << "-" << w->id;
        }
    }

    Node* root = &pool[0];
    EXPECT_EQ(root->parent, nullptr);
    EXPECT_EQ(root->child1, nullptr);
    EXPECT_EQ(root->child2, root->relative[2]);
    EXPECT_EQ(root->dist, 0.0f);
    // Walk from leaf 0 over the slots, independently of the rooting fields.
    std::vector<float> dist(2 * n - 1, -1.0f);
    std::vector<const Node*> stack = {root};
    dist[0] = 0.0f;
    int reached = 0;
    while (!stack.empty()) {
        const Node* v = stack.back();
        stack.pop_back();
        ++reached;
        for (int s = 0; s < 3; ++s) {
            const Node* w = v->relative[s];
            if (w && dist[w->id] < 0.0f) {
                dist[w->id] = v->length[s] + dist[v->id];
                EXPECT_EQ(w->parent, v) << "node " << w->id;
                stack.push_back(w);
            }
        }
    }
    EXPECT_EQ(reached, 2 * n - 2);
    for (int i = 0; i < 2 * n - 2; ++i) EXPECT_EQ(pool[i].dist, dist[i]) << "node " << i;
}

TEST(DrawCoalescentTree, TwoLeavesAreJoinedByTwiceTheMergerTime) {
    // One merger at t = -2 ln(1 - U) / 2, the root (record 2) is taken out:
    //   0 ----2t---- 1
    // The merger consumes three draws: the time and two picks.
    Random random = seeded_random(5);
    GslRngHandle g = seeded_generator(5);
    const double U = gsl_ran_flat(g.get(), 0.0, 1.0);
    const float t = static_cast<float>((-2.0 * std::log(1.0 - U)) / 2.0);
    skip_flat(g.get(), 2);

    Tree pool(2);
    std::vector<Node*> work;
    draw_coalescent_tree(pool, work, random);
    EXPECT_TRUE(same_state(random.get(), g.get()));
    EXPECT_EQ(pool[0].relative[2], &pool[1]);
    EXPECT_EQ(pool[1].relative[2], &pool[0]);
    EXPECT_EQ(pool[0].length[2], t + t);
    EXPECT_EQ(pool[1].dist, t + t);
    EXPECT_EQ(pool[1].parent, &pool[0]);
    expect_tree_invariants(pool, 2);
}

TEST(DrawCoalescentTree, ScriptedDrawsGiveTheHandDrawnTree) {
    // Four leaves. Times first: c = 4, 3, 2 give the ages of records 4, 5, 6
    // (record 2n - c). Then two picks per merger, v = record 2n - i:
    //   i = 4, v = 4: a = int(0.6 * 4) = 2 -> child1 leaf 2, work = 0 1 3 3;
    //                 b = int(0.1 * 3) = 0 -> child2 leaf 0, work = 4 1 3
    //   i = 3, v = 5: a = int(0.9 * 3) = 2 -> child1 leaf 3, work = 4 1 3;
    //                 b = int(0.7 * 2) = 1 -> child2 leaf 1, work = 4 5
    //   i = 2, v = 6: a = int(0.2 * 2) = 0 -> child1 record 4, work = 5 5;
    //                 b = int(0.99 * 1) = 0 -> child2 record 5
    //
    //          +-- 2                          +-- 2
    //     +-4--+                     0 --4----+
    //  6--+    +-- 0    unrooted,             +--L-- 5 --+-- 3
    //     +-5--+-- 3    rooted at 0:                     +-- 1
    //          +-- 1
    // with L = (t6 - t5) + (t6 - t4) once record 6 is taken out.
    const std::vector<double> U = {0.25, 0.5, 0.125, 0.6, 0.1, 0.9, 0.7, 0.2, 0.99};
    // Ages accumulate in double and are rounded to float one by one.
    double t = (-2.0 * std::log(1.0 - U[0])) / 12;
    const float t4 = static_cast<float>(t);
    t = t + (-2.0 * std::log(1.0 - U[1])) / 6;
    const float t5 = static_cast<float>(t);
    t = t + (-2.0 * std::log(1.0 - U[2])) / 2;
    const float t6 = static_cast<float>(t);
    const float L = (t6 - t5) + (t6 - t4);

    Random script = start_script(U);
    Tree pool(4);
    std::vector<Node*> work;
    draw_coalescent_tree(pool, work, script);
    EXPECT_EQ(g_script.next, U.size());
    EXPECT_EQ(g_script.overruns, 0);

    Node* p = pool.nodes();
    // Slots as built: children in 0 and 1, the (new) neighbour in 2.
    EXPECT_EQ(p[4].relative[0], &p[2]);
    EXPECT_EQ(p[4].relative[1], &p[0]);
    EXPECT_EQ(p[4].relative[2], &p[5]);
    EXPECT_EQ(p[5].relative[0], &p[3]);
    EXPECT_EQ(p[5].relative[1], &p[1]);
    EXPECT_EQ(p[5].relative[2], &p[4]);
    for (int leaf : {0, 1, 2, 3}) {
        EXPECT_EQ(p[leaf].relative[0], nullptr) << leaf;
        EXPECT_EQ(p[leaf].relative[1], nullptr) << leaf;
    }
    EXPECT_EQ(p[2].relative[2], &p[4]);
    EXPECT_EQ(p[0].relative[2], &p[4]);
    EXPECT_EQ(p[3].relative[2], &p[5]);
    EXPECT_EQ(p[1].relative[2], &p[5]);
    // Branch lengths: parent's age minus the node's, copied to the parent.
    EXPECT_EQ(p[0].length[2], t4);
    EXPECT_EQ(p[2].length[2], t4);
    EXPECT_EQ(p[3].length[2], t5);
    EXPECT_EQ(p[1].length[2], t5);
    EXPECT_EQ(p[4].length[0], t4);
    EXPECT_EQ(p[4].length[1], t4);
    EXPECT_EQ(p[5].length[0], t5);
    EXPECT_EQ(p[5].length[1], t5);
    EXPECT_EQ(p[4].length[2], L);
    EXPECT_EQ(p[5].length[2], L);
    // Rooted at leaf 0: record 4 is entered through slot 1.
    EXPECT_EQ(p[0].child2, &p[4]);
    EXPECT_EQ(p[4].parent, &p[0]);
    EXPECT_EQ(p[4].child1, &p[2]);
    EXPECT_EQ(p[4].child2, &p[5]);
    EXPECT_EQ(p[5].child1, &p[3]);
    EXPECT_EQ(p[5].child2, &p[1]);
    EXPECT_EQ(p[4].dist, t4);
    EXPECT_EQ(p[2].dist, t4 + t4);
    EXPECT_EQ(p[5].dist, L + t4);
    EXPECT_EQ(p[3].dist, t5 + (L + t4));
    EXPECT_EQ(p[1].dist, t5 + (L + t4));
    expect_tree_invariants(pool, 4);
}

TEST(DrawCoalescentTree, RandomTreesKeepThePoolConventions) {
    Random random = seeded_random(12345);
    for (int n : {3, 4, 7, 25}) {
        // Stale contents of a reused tree do not matter: every field of
        // every record is written.
        Tree pool(n);
        for (int i = 0; i < pool.node_count(); ++i) {
            Node& v = pool[i];
            v.id = -1;
            v.parent = v.child1 = v.child2 = &v;
            for (int s = 0; s < 3; ++s) {
                v.relative[s] = &pool[0];
                v.length[s] = 7.0f;
            }
            v.dist = 99.0f;
        }
        std::vector<Node*> work(static_cast<size_t>(n), nullptr);
        GslRngHandle g(gsl_rng_clone(random.get()));
        draw_coalescent_tree(pool, work, random);
        SCOPED_TRACE(n);
        // 3(n - 1) uniform draws per tree.
        skip_flat(g.get(), 3 * (n - 1));
        EXPECT_TRUE(same_state(random.get(), g.get()));
        expect_tree_invariants(pool, n);
    }
}

TEST(DrawCoalescentTree, LeafDistancesAreTwiceTheMergerTimes) {
    // Every leaf meets leaf 0 at one of the mergers, so its distance from
    // leaf 0 is twice that merger's time; the times are the first n - 1 draws.
    const int n = 9;
    Random random = seeded_random(99);
    GslRngHandle g = seeded_generator(99);
    std::vector<double> times;
    double t = 0.0;
    for (int c = n; c >= 2; --c) {
        t = t + (-2.0 * std::log(1.0 - gsl_ran_flat(g.get(), 0.0, 1.0))) / ((c - 1) * c);
        times.push_back(static_cast<double>(static_cast<float>(t)));
    }
    Tree pool(n);
    std::vector<Node*> work;
    draw_coalescent_tree(pool, work, random);
    bool last_merger_seen = false;
    for (int j = 1; j < n; ++j) {
        const double d = static_cast<double>(pool[j].dist);
        bool found = false;
        for (double tm : times) found = found || std::fabs(d - 2.0 * tm) <= 1e-5 * d;
        EXPECT_TRUE(found) << "leaf " << j << " at " << d;
        last_merger_seen = last_merger_seen || std::fabs(d - 2.0 * times.back()) <= 1e-5 * d;
    }
    // The oldest merger separates leaf 0 from some leaf.
    EXPECT_TRUE(last_merger_seen);
}

TEST(LengthenLeafBranches, TwoLeavesGrowByTwiceX) {
    Random random = seeded_random(3);
    Tree pool(2);
    std::vector<Node*> work;
    draw_coalescent_tree(pool, work, random);
    const float L = pool[0].length[2];
    lengthen_leaf_branches(pool, 0.25f);
    EXPECT_EQ(pool[0].length[2], (L + 0.25f) + 0.25f);
    EXPECT_EQ(pool[1].length[2], (L + 0.25f) + 0.25f);
    EXPECT_EQ(pool[0].parent, nullptr);
    EXPECT_EQ(pool[1].dist, (L + 0.25f) + 0.25f);
}

TEST(LengthenLeafBranches, EveryLeafBranchGrowsByXAtBothEnds) {
    Random random = seeded_random(8);
    const int n = 6;
    const float x = 0.125f;
    Tree pool(n);
    std::vector<Node*> work;
    draw_coalescent_tree(pool, work, random);
    const Tree before = pool;
    lengthen_leaf_branches(pool, x);
    for (int i = 0; i < 2 * n - 2; ++i) {
        for (int s = 0; s < 3; ++s) {
            const Node* w = pool[i].relative[s];
            if (!w) continue;
            // Inner branches keep their length; a leaf branch grows by x.
            const int grows = (i < n) + (w->id < n);
            const float old = before[i].length[s];
            const float expected = grows == 0 ? old : grows == 1 ? old + x : (old + x) + x;
            EXPECT_EQ(pool[i].length[s], expected) << "branch " << i << "-" << w->id;
        }
    }
    expect_tree_invariants(pool, n);
}

// The direct walk against the three rootings on drawn genealogies of every small size and some
// large ones, with short and long extensions: every link (as a record index) and every float of
// every record the same.
TEST(LengthenLeafBranches, DirectWalkIsTheRootingsOneBitForBit) {
    Random random = seeded_random(29);
    std::vector<Node*> work;
    for (const int n : {2, 3, 4, 5, 6, 7, 9, 16, 33, 100, 499}) {
        for (const float x : {0.0f, 1e-6f, 0.3f, 7.5f}) {
            Tree fast(n);
            draw_coalescent_tree(fast, work, random);
            Tree slow = fast;
            lengthen_leaf_branches(fast, x);
            reference::lengthen_leaf_branches(slow, x);
            const auto index = [](const Tree& t, const Node* v) { return v ? v - t.nodes() : -1; };
            for (int i = 0; i < fast.node_count(); ++i) {
                const Node& a = fast[i];
                const Node& b = slow[i];
                ASSERT_EQ(index(fast, a.parent), index(slow, b.parent)) << n << " " << x << " " << i;
                ASSERT_EQ(index(fast, a.child1), index(slow, b.child1)) << n << " " << x << " " << i;
                ASSERT_EQ(index(fast, a.child2), index(slow, b.child2)) << n << " " << x << " " << i;
                ASSERT_EQ(a.dist, b.dist) << n << " " << x << " " << i;
                for (int s = 0; s < 3; ++s) {
                    ASSERT_EQ(index(fast, a.relative[s]), index(slow, b.relative[s])) << n << " " << i;
                    ASSERT_EQ(a.length[s], b.length[s]) << n << " " << x << " " << i << " " << s;
                }
            }
        }
    }
}

TEST(DrawExtensionTime, NoDrawsWhenThereIsNothingToMerge) {
    Random random = seeded_random(1);
    GslRngHandle g = seeded_generator(1);
    for (auto [a, m] : {std::pair{5, 5}, std::pair{10, 3}, std::pair{10000, 10000}}) {
        EXPECT_EQ(draw_extension_time(a, m, random), 0.0f) << a << " " << m;
    }
    EXPECT_TRUE(same_state(random.get(), g.get()));
}

TEST(DrawExtensionTime, SumsWaitingTimesInFloat) {
    // From 6 lineages down to 3: three draws, for b = 4, 5, 6 in that order,
    // each time 2 E / (b (b - 1)) with E = -ln(1 - U), rounded to float.
    Random random = seeded_random(42);
    GslRngHandle g = seeded_generator(42);
    float s = 0.0f;
    for (int b = 4; b <= 6; ++b) {
        const double U = gsl_ran_flat(g.get(), 0.0, 1.0);
        s = static_cast<float>(static_cast<double>(s) + (-2.0 * std::log(1.0 - U)) / ((b - 1) * b));
    }
    EXPECT_EQ(draw_extension_time(3, 6, random), s);
    EXPECT_TRUE(same_state(random.get(), g.get()));
}

TEST(DrawExtensionTime, MeanIsTheCoalescentTime) {
    // E[time from 100 lineages down to 2] = 2 (1/2 - 1/100) = 0.98; the sum
    // is dominated by the last waiting times, standard deviation about 0.4.
    Random random = seeded_random(2024);
    double sum = 0.0;
    const int draws = 4000;
    for (int i = 0; i < draws; ++i) sum += static_cast<double>(draw_extension_time(2, 100, random));
    EXPECT_NEAR(sum / draws, 0.98, 0.05);
}

}  // namespace

// tests/unit/estimation_bias_bootstrap_test.cpp -- the bootstrap of the fit under sampling bias:
// its replicates are those of their own generators, whatever the threads.
#include <vector>

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "estimation/bias_bootstrap.h"
#include "tree_fixture.h"

namespace {

using namespace tavrigen;

// ((0:0.5,1:0.5):1,(2:1,3:1):0.5) and a spectrum with a core: the same rows bit for bit on one
// thread and on three, with and without the scaling of each genealogy; another seed other rows.
TEST(BiasBootstrap, SameIntervalsOnEveryNumberOfThreads) {
    const int n = 4;
    const Tree tree = treetest::unrootedtree("((0:0.5,1:0.5):1,(2:1,3:1):0.5);", n);
    FitData data;
    data.n = n;
    data.tree = &tree;
    data.gfs = {40.0f, 20.0f, 15.0f, 300.0f};
    for (const bool scale : {false, true}) {
        const BootstrapIntervals one =
            bias_bootstrap_intervals(data, scale, 60.0f, 1.5f, 280.0f, 12, 1, gsl_rng_mt19937, 7);
        const BootstrapIntervals three =
            bias_bootstrap_intervals(data, scale, 60.0f, 1.5f, 280.0f, 12, 3, gsl_rng_mt19937, 7);
        const BootstrapIntervals other =
            bias_bootstrap_intervals(data, scale, 60.0f, 1.5f, 280.0f, 12, 3, gsl_rng_mt19937, 8);
        EXPECT_EQ(one.replicates, 12);
        EXPECT_EQ(one.failed, three.failed);
        ASSERT_EQ(one.rows.size(), 5u);
        ASSERT_EQ(three.rows.size(), one.rows.size());
        for (size_t i = 0; i < one.rows.size(); ++i) {
            EXPECT_EQ(one.rows[i].name, three.rows[i].name);
            EXPECT_EQ(one.rows[i].lower, three.rows[i].lower) << one.rows[i].name;
            EXPECT_EQ(one.rows[i].upper, three.rows[i].upper) << one.rows[i].name;
        }
        EXPECT_NE(one.rows[0].lower, other.rows[0].lower);
    }
}

}  // namespace

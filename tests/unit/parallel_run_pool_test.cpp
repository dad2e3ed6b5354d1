// tests/unit/parallel_run_pool_test.cpp -- the run pool hands runs over in order whatever the
// threads, stops when asked and passes a failure on; the tests with streams of their own give the
// same runs for every thread count and every split into ranges.
#include <atomic>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/run_pool.h"
#include "simulation/biased_simulation.h"
#include "simulation/neutral_simulation.h"
#include "simulation/random.h"

namespace {

using tavrigen::RunPool;

// On workers of its own and on the threads of a pool it is given (the run's, shared by every
// stage: a second job on it finds its threads parked again), with the least and with more rounds
// of slots ahead.
TEST(RunPool, DeliversEveryRunInOrderAndStopsWhenAsked) {
    tavrigen::ThreadPool threads;
    for (tavrigen::ThreadPool* given : {static_cast<tavrigen::ThreadPool*>(nullptr), &threads})
        for (int workers : {1, 2, 7}) {
            for (int batch : {1, 3, 64})
                for (int rounds : {2, 5}) {
                    const RunPool pool(workers, batch, given, rounds);
                    ASSERT_EQ(pool.slots(), rounds * workers * batch);
                    std::vector<long long> slot_value(static_cast<size_t>(pool.slots()));
                    std::vector<int> order;
                    const int done = pool.run(
                        5, 1005,
                        [&](int run, int slot, int worker) {
                            ASSERT_LT(worker, pool.workers());
                            slot_value[static_cast<size_t>(slot)] = static_cast<long long>(run) * run;
                        },
                        [&](int run, int slot) {
                            EXPECT_EQ(slot_value[static_cast<size_t>(slot)],
                                      static_cast<long long>(run) * run);
                            order.push_back(run);
                            return true;
                        });
                    ASSERT_EQ(done, 1000);
                    for (int k = 0; k < 1000; ++k) ASSERT_EQ(order[static_cast<size_t>(k)], 5 + k);

                    order.clear();
                    const int stopped = pool.run(
                        0, 100000, [](int, int, int) {},
                        [&](int run, int) {
                            order.push_back(run);
                            return run < 41;
                        });
                    EXPECT_EQ(stopped, 42);
                    EXPECT_EQ(order.back(), 41);
                }
        }
    EXPECT_EQ(threads.started(), 7) << "the pool's threads were not taken again from job to job";
}

TEST(RunPool, PassesAFailureOnAfterTheWorkersEnd) {
    const RunPool pool(4, 2);
    std::atomic<int> computed{0};
    EXPECT_THROW(pool.run(
                     0, 1000,
                     [&](int run, int, int) {
                         ++computed;
                         if (run == 300) throw std::runtime_error("run 300");
                     },
                     [](int, int) { return true; }),
                 std::runtime_error);
    EXPECT_GT(computed.load(), 0);
}

// Every run handed over: number, statistic and counts.
struct Recorder : tavrigen::RunObserver {
    std::vector<int> index;
    std::vector<float> chi;
    std::vector<std::vector<float>> counts;
    bool on_run(const tavrigen::SimulatedRun& run) override {
        index.push_back(run.index);
        chi.push_back(run.chi);
        counts.push_back(*run.counts);
        return true;
    }
};

tavrigen::RunStreams streams(int threads, int first = 0, int last = -1) {
    tavrigen::RunStreams s;
    s.type = gsl_rng_mt19937;
    s.seed = 99;
    s.threads = threads;
    s.first = first;
    s.last = last;
    return s;
}

TEST(RunStreams, SameRunsForEveryThreadCountAndRange) {
    for (int test = 0; test < 2; ++test) {
        // The neutrality test at 30 genomes, the sampling-bias test at 14 (by the recursion).
        const int n = test == 0 ? 30 : 14;
        auto run_test = [&](const tavrigen::RunStreams& s, Recorder& r) {
            return test == 0 ? tavrigen::neutrality_simulation_test(n, 800.0f, 1.5f, 120, 60.0f, s, r)
                             : tavrigen::sampling_bias_simulation_test(n, 800.0f, 1.5f, 120, 60.0f, s, r);
        };
        Recorder one;
        const tavrigen::SimulationTestResult whole = run_test(streams(1), one);
        ASSERT_EQ(whole.status, tavrigen::TestStatus::kCompleted);
        ASSERT_EQ(one.index.size(), 120u);
        for (int threads : {3, 15}) {
            Recorder many;
            const tavrigen::SimulationTestResult r = run_test(streams(threads), many);
            EXPECT_EQ(many.index, one.index);
            EXPECT_EQ(many.chi, one.chi);
            EXPECT_EQ(many.counts, one.counts);
            EXPECT_EQ(r.pvalue, whole.pvalue);
        }
        // Runs 37..80 alone are those runs of the whole test.
        Recorder part;
        const tavrigen::SimulationTestResult r = run_test(streams(4, 37, 81), part);
        ASSERT_EQ(part.index.size(), 44u);
        EXPECT_EQ(r.runs_done, 44);
        for (size_t k = 0; k < 44; ++k) {
            EXPECT_EQ(part.index[k], static_cast<int>(37 + k));
            EXPECT_EQ(part.chi[k], one.chi[37 + k]);
            EXPECT_EQ(part.counts[k], one.counts[37 + k]);
        }
        // Run r draws from a generator seeded with run_stream_seed(seed, r): the run is
        // replayed by hand from that seed (its tree and counts).
        tavrigen::Random alone(gsl_rng_mt19937, tavrigen::run_stream_seed(99, 53));
        tavrigen::NeutralRunWorkspace ws;
        if (test == 0) {
            tavrigen::random_tree_spectrum(n, 1.5f, alone, ws);
            std::vector<float> counts(static_cast<size_t>(n));
            ASSERT_TRUE(tavrigen::draw_gene_counts(n, ws.shape.data(), counts.data(), 800.0f, 1.5f, alone));
            EXPECT_EQ(counts, one.counts[53]);
        }
    }
    // Nearby runs and seeds get unrelated seeds.
    EXPECT_NE(tavrigen::run_stream_seed(0, 0), tavrigen::run_stream_seed(0, 1));
    EXPECT_NE(tavrigen::run_stream_seed(0, 1), tavrigen::run_stream_seed(1, 0));
}

}  // namespace

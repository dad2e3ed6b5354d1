// tests/unit/parallel_parked_threads_test.cpp -- jobs on the parked threads: every task once,
// threads kept from job to job, jobs inside jobs, and failures thrown once every task is done.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/parked_threads.h"

using namespace tavrigen;

TEST(ParkedThreads, EveryTaskRunsOnceBesideTheCallerOnThreadsKeptFromJobToJob) {
    ParkedThreads threads;
    threads.reserve(4);
    EXPECT_EQ(threads.started(), 4);
    for (int job = 0; job < 50; ++job) {
        std::vector<std::atomic<int>> ran(4);
        std::vector<std::thread::id> ids(4);
        bool caller_ran = false;
        threads.run_beside(
            4,
            [&](int w) {
                ran[static_cast<size_t>(w)]++;
                ids[static_cast<size_t>(w)] = std::this_thread::get_id();
            },
            [&] { caller_ran = true; });
        EXPECT_TRUE(caller_ran);
        for (int w = 0; w < 4; ++w) {
            EXPECT_EQ(ran[static_cast<size_t>(w)].load(), 1);
            EXPECT_NE(ids[static_cast<size_t>(w)], std::this_thread::get_id());
            for (int v = 0; v < w; ++v) EXPECT_NE(ids[static_cast<size_t>(w)], ids[static_cast<size_t>(v)]);
        }
    }
    EXPECT_EQ(threads.started(), 4) << "a job started threads although enough were parked";
    threads.run_beside(
        0, [](int) { FAIL() << "no task was asked for"; }, [] {});
}

TEST(ParkedThreads, TasksThatWaitForEachOtherAndJobsInsideJobsFinish) {
    ParkedThreads threads;
    threads.reserve(2);
    // Every task waits until all have started: each must have a thread of its own, the nested
    // jobs too, although they were asked for while the parked threads were busy.
    std::atomic<int> arrived{0};
    std::atomic<int> inner{0};
    threads.run_beside(
        3,
        [&](int) {
            arrived++;
            while (arrived.load() < 3) std::this_thread::yield();
            threads.run_beside(
                2, [&](int) { inner++; }, [&] { inner++; });
        },
        [] {});
    EXPECT_EQ(inner.load(), 9);
    EXPECT_GE(threads.started(), 5);
}

TEST(ParkedThreads, AFailureIsThrownOnceEveryTaskHasEnded) {
    ParkedThreads threads;
    std::atomic<int> finished{0};
    auto slow_task = [&](int w) {
        if (w == 1) throw std::runtime_error("task 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished++;
    };
    EXPECT_THROW(threads.run_beside(3, slow_task, [] {}), std::runtime_error);
    EXPECT_EQ(finished.load(), 2);
    finished = 0;
    EXPECT_THROW(threads.run_beside(
                     2, [&](int w) { slow_task(w == 1 ? 0 : w); }, [] { throw std::logic_error("caller"); }),
                 std::logic_error);
    EXPECT_EQ(finished.load(), 2);
    // The threads are parked again and take the next job.
    std::atomic<int> ran{0};
    threads.run_beside(
        3, [&](int) { ran++; }, [] {});
    EXPECT_EQ(ran.load(), 3);
}

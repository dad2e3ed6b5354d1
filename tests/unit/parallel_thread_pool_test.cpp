// tests/unit/parallel_thread_pool_test.cpp -- jobs on a thread pool and a team: every task once,
// threads kept from job to job, jobs inside jobs, and failures thrown once every task is done.
#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "parallel/thread_pool.h"

using namespace tavrigen;

TEST(ThreadPool, EveryTaskRunsOnceBesideTheCallerOnThreadsKeptFromJobToJob) {
    ThreadPool threads;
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

TEST(ThreadPool, TasksThatWaitForEachOtherAndJobsInsideJobsFinish) {
    ThreadPool threads;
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

TEST(ThreadPool, AFailureIsThrownOnceEveryTaskHasEnded) {
    ThreadPool threads;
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

// A team takes every piece of every job once, on as many threads as it was given; without a
// pool or with one thread the work runs on the calling thread with no team; a failing piece is
// thrown by its job and the team takes the next job with every helper.
TEST(ThreadTeam, EveryPieceOnceOnTheThreadsGivenAndAFailureLeavesTheTeamWhole) {
    ThreadPool pool;
    for (const Threads given : {Threads{nullptr, 8}, Threads{&pool, 1}}) {
        bool ran = false;
        with_thread_team(given, [&](ThreadTeam* team) {
            EXPECT_EQ(team, nullptr);
            ran = true;
        });
        EXPECT_TRUE(ran);
    }
    with_thread_team({&pool, 4}, [&](ThreadTeam* team) {
        ASSERT_NE(team, nullptr);
        EXPECT_EQ(team->size(), 4);
        for (size_t pieces : {size_t{0}, size_t{1}, size_t{3}, size_t{1000}}) {
            std::vector<std::atomic<int>> taken(pieces);
            team->share(pieces, [&](size_t p) { taken[p]++; });
            for (size_t p = 0; p < pieces; ++p) EXPECT_EQ(taken[p].load(), 1) << pieces << " pieces";
        }
        // Every thread of the team takes a piece: each waits until all four have one.
        std::atomic<int> arrived{0};
        team->share(4, [&](size_t) {
            arrived++;
            while (arrived.load() < 4) std::this_thread::yield();
        });
        EXPECT_THROW(team->share(200,
                                 [](size_t p) {
                                     if (p == 57) throw std::runtime_error("piece 57");
                                 }),
                     std::runtime_error);
        arrived = 0;
        team->share(4, [&](size_t) {
            arrived++;
            while (arrived.load() < 4) std::this_thread::yield();
        });
        EXPECT_EQ(arrived.load(), 4);
    });
    EXPECT_EQ(pool.started(), 3);
    EXPECT_THROW(with_thread_team({&pool, 3}, [](ThreadTeam*) { throw std::logic_error("work"); }),
                 std::logic_error);
}

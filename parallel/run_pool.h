// parallel/run_pool.h -- numbered runs computed on worker threads and handed over in run order.
//
// The simulation tests and the bootstrap make many independent runs, each a function of its run
// number alone (it draws from a generator seeded from that number); the pair term makes groups
// of rootings whose terms are summed in order. A RunPool computes them on its workers and gives
// each finished run to the calling thread in run order, so what the caller writes or sums does
// not depend on the number of threads.
#pragma once

#include <functional>
#include <memory>

#include "parallel/thread_pool.h"

namespace tavrigen {

// Worker threads for a thread count as the user gives it: the count itself up to kMostWorkers,
// or every core the machine reports for 0 (at least 1). The results never depend on it.
inline constexpr int kMostWorkers = 256;
int worker_count(int requested);

class RunPool {
public:
    // compute(run, slot, worker) makes one run into the caller's result slot `slot`
    // (0 <= slot < slots()), with the caller's per-worker state `worker` (0 <= worker <
    // workers()). It runs on a worker thread and must not touch what another run uses.
    using Compute = std::function<void(int run, int slot, int worker)>;
    // deliver(run, slot) receives the finished run on the calling thread, in run order; false
    // stops the pool: no later run is delivered.
    using Deliver = std::function<bool(int run, int slot)>;

    // `workers` threads (1: everything on the calling thread, none started); each takes `batch`
    // consecutive runs at a time. slots() = rounds * workers * batch result slots (rounds at
    // least 2) bound how far the computed runs may run ahead of the delivered ones: a worker
    // that the machine holds back stalls the others only once they are that far ahead. The
    // workers are threads of `threads`, the run's pool; without one the pool starts workers of
    // its own, for its lifetime.
    RunPool(int workers, int batch, ThreadPool* threads = nullptr, int rounds = 2);

    int workers() const { return workers_; }
    int slots() const { return slots_; }

    // Runs first..last-1: returns the number delivered (last - first unless deliver stopped the
    // pool). An exception thrown by compute stops the pool and is thrown again here once every
    // worker has ended.
    int run(int first, int last, const Compute& compute, const Deliver& deliver) const;

private:
    int workers_;
    int batch_;
    int slots_;
    std::unique_ptr<ThreadPool> own_;  // the workers when no pool was given
    ThreadPool* threads_;
};

}  // namespace tavrigen

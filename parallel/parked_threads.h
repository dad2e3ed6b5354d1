// parallel/parked_threads.h -- threads started once and parked between the jobs of a run.
//
// A run with -j hands work to threads many times: the fit's grid search, the spectrum's
// subtrees, the simulation tests' runs, the pair term. Starting fresh threads for each job costs
// more than a short job takes (each new thread maps its stack and, at its first allocation, a
// heap of its own, while the threads started before it already fault their pages in: on many
// cores the last one starts milliseconds after the first). These threads are started once, keep
// their stacks and heaps, and wait between jobs.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrigen {

class ParkedThreads {
public:
    // The threads of the process, started as jobs need them and ended at its exit.
    static ParkedThreads& shared();

    ParkedThreads() = default;
    ~ParkedThreads();
    ParkedThreads(const ParkedThreads&) = delete;
    ParkedThreads& operator=(const ParkedThreads&) = delete;

    // Starts threads until at least `count` exist, so that a job on them later starts at once.
    void reserve(int count);

    // task(w) for w = 0..count-1, each on a thread of its own, while the calling thread runs
    // meanwhile(); returns when all of them have returned. Threads that are busy with another job
    // (a job started by a task) are not taken: new ones are started instead. The first exception
    // of meanwhile or of a task is thrown again here, once every task has ended.
    void run_beside(int count, const std::function<void(int)>& task, const std::function<void()>& meanwhile);

    // The number of threads started so far.
    int started();

private:
    struct Job;
    struct Parked {
        std::thread thread;
        std::condition_variable wake;
        Job* job = nullptr;  // the job given to it, null while it waits for one
        int index = 0;       // its task's number in that job
    };

    void park(Parked* self);
    Parked* start_one();  // with mutex_ held

    std::mutex mutex_;
    std::vector<Parked*> all_;
    std::vector<Parked*> idle_;
    bool quit_ = false;
};

}  // namespace tavrigen

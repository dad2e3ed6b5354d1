// parallel/thread_pool.h -- the threads of a run: started once, parked between jobs, and handed
// to every calculation that shares out its work.
//
// A run with -j hands work to threads many times: the fit's grid search, the spectra's
// subtrees, the simulation tests' runs, the pair term. Starting fresh threads for each job costs
// more than a short job takes (each new thread maps its stack and, at its first allocation, a
// heap of its own, while the threads started before it already fault their pages in: on many
// cores the last one starts milliseconds after the first). A ThreadPool starts its threads once,
// keeps their stacks and heaps, and lets them wait between jobs.
//
// The program makes one pool for a run and passes it down (Threads) to whatever may use it; the
// library keeps none of its own. Without a pool every calculation runs on the calling thread,
// and every result is the same as with one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrigen {

class ThreadPool {
public:
    ThreadPool() = default;
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    // Starts threads until at least `count` exist, so that a job on them later starts at once.
    void reserve(int count);

    // task(w) for w = 0..count-1, each on a thread of its own, while the calling thread runs
    // meanwhile(); returns when all of them have returned. Threads that are busy with another job
    // (a job started by a task) are not taken: new ones are started instead, so jobs inside jobs
    // never wait for each other. The first exception of meanwhile or of a task is thrown again
    // here, once every task has ended.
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

// What a calculation may run on: up to `count` threads of `pool`, the calling thread among them.
// Without a pool, the calling thread alone whatever the count.
struct Threads {
    ThreadPool* pool = nullptr;
    int count = 1;

    // The threads a job may use: count with a pool, else 1.
    int usable() const { return pool != nullptr && count > 1 ? count : 1; }
};

// Threads held for the length of one calculation that shares out many short jobs (the long
// double spectrum's convolutions): its helpers wait for the next job instead of going back to
// the pool, so a job costs a wake-up and not a hand-over. share(pieces, piece) has the helpers
// and the calling thread take pieces 0..pieces-1 in turn and returns when every one is done; the
// first exception of a piece is thrown again there, the pieces not yet taken left undone.
// Between jobs the helpers, and the caller at a job's end, watch for a few tens of microseconds
// before they sleep: a calculation that shares out one job after another (a node of the tree
// after its children) then does not wait for threads to wake up each time.
class ThreadTeam {
public:
    ThreadTeam(const ThreadTeam&) = delete;
    ThreadTeam& operator=(const ThreadTeam&) = delete;

    // The threads that take pieces, the calling one among them.
    int size() const { return static_cast<int>(helpers_) + 1; }

    void share(size_t pieces, const std::function<void(size_t)>& piece);

private:
    friend void with_thread_team(Threads threads, const std::function<void(ThreadTeam*)>& work);
    explicit ThreadTeam(int helpers) : helpers_(static_cast<size_t>(helpers)) {}
    void help();
    void quit();
    void take(const std::function<void(size_t)>& piece, size_t pieces);

    size_t helpers_;
    std::mutex mutex_;
    std::condition_variable start_;
    std::condition_variable done_;
    const std::function<void(size_t)>* job_ = nullptr;
    size_t pieces_ = 0;
    std::atomic<size_t> next_{0};
    // Read without mutex_ by the threads that watch before they sleep; a new generation is
    // counted under it, so that a helper going to sleep cannot miss it.
    std::atomic<size_t> busy_{0};
    std::atomic<size_t> generation_{0};
    std::atomic<bool> quit_{false};
    std::atomic<int> sleeping_{0};  // helpers waiting on start_
    std::exception_ptr failure_;    // the first failure of a helper in the current job
};

// work(team) on the calling thread with a team of threads.usable() threads (usable() - 1 of the
// pool's beside the caller) waiting for its jobs; work(nullptr) when there is no thread to
// spare. The first exception of work or of a piece is thrown again here once the team has ended.
void with_thread_team(Threads threads, const std::function<void(ThreadTeam*)>& work);

}  // namespace tavrigen

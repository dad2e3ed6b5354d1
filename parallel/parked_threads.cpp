// parallel/parked_threads.cpp -- threads started once and parked between the jobs of a run.
#include "parallel/parked_threads.h"

#include <exception>

namespace tavrigen {

// Lends long-lived threads to jobs and takes them back afterwards. run_beside keeps a Job on its
// own stack, gives its address to idle or new threads, runs meanwhile on the caller and waits
// until running is zero, so the Job outlives its use by the threads. Each thread loops in park.
// One mutex guards the lists, quit_ and the job's count and failure; it is released while a task
// runs.
struct ParkedThreads::Job {
    const std::function<void(int)>* task = nullptr;
    int running = 0;  // tasks not yet returned
    std::condition_variable finished;
    std::exception_ptr failure;
};

ParkedThreads& ParkedThreads::shared() {
    static ParkedThreads threads;
    return threads;
}

ParkedThreads::~ParkedThreads() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
        for (Parked* p : all_) p->wake.notify_one();
    }
    for (Parked* p : all_) {
        p->thread.join();
        delete p;
    }
}

ParkedThreads::Parked* ParkedThreads::start_one() {
    auto* p = new Parked;
    all_.push_back(p);
    p->thread = std::thread([this, p] { park(p); });
    return p;
}

void ParkedThreads::reserve(int count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    while (static_cast<int>(all_.size()) < count) idle_.push_back(start_one());
}

int ParkedThreads::started() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(all_.size());
}

void ParkedThreads::park(Parked* self) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        self->wake.wait(lock, [&] { return quit_ || self->job != nullptr; });
        // quit_ ends a thread only when it holds no job, so one handed over before shutdown still
        // runs.
        if (self->job == nullptr) return;
        Job* job = self->job;
        lock.unlock();
        try {
            (*job->task)(self->index);
        } catch (...) {
            lock.lock();
            if (!job->failure) job->failure = std::current_exception();
            lock.unlock();
        }
        lock.lock();
        self->job = nullptr;
        idle_.push_back(self);
        // Signalled with the lock held: the waiter owns the Job and could otherwise destroy
        // finished during the call.
        if (--job->running == 0) job->finished.notify_one();
    }
}

void ParkedThreads::run_beside(int count, const std::function<void(int)>& task,
                               const std::function<void()>& meanwhile) {
    Job job;
    job.task = &task;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (int w = 0; w < count; ++w) {
            Parked* p;
            if (idle_.empty()) {
                p = start_one();
            } else {
                p = idle_.back();
                idle_.pop_back();
            }
            p->job = &job;
            p->index = w;
            ++job.running;
            p->wake.notify_one();
        }
    }
    std::exception_ptr failure;
    // An exception leaving here would destroy job while threads still use it, so it is held until
    // they are done.
    try {
        meanwhile();
    } catch (...) {
        failure = std::current_exception();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    job.finished.wait(lock, [&] { return job.running == 0; });
    if (!failure) failure = job.failure;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace tavrigen

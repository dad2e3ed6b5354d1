// parallel/thread_pool.cpp -- the threads of a run: started once, parked between jobs, and handed
// to every calculation that shares out its work.
#include "parallel/thread_pool.h"

#include <pthread.h>
#include <signal.h>

#include <exception>

namespace tavrigen {

struct ThreadPool::Job {
    const std::function<void(int)>* task = nullptr;
    int running = 0;  // tasks not yet returned
    std::condition_variable finished;
    std::exception_ptr failure;
};

ThreadPool::~ThreadPool() {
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

ThreadPool::Parked* ThreadPool::start_one() {
    auto* p = new Parked;
    all_.push_back(p);
    p->thread = std::thread([this, p] { park(p); });
    return p;
}

void ThreadPool::reserve(int count) {
    const std::lock_guard<std::mutex> lock(mutex_);
    while (static_cast<int>(all_.size()) < count) idle_.push_back(start_one());
}

int ThreadPool::started() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(all_.size());
}

void ThreadPool::park(Parked* self) {
    // A signal that stops a run is taken by the thread that started it, never by a worker: the
    // program's handler only notes it, and a batch of files being put in place holds such
    // signals back on its own thread, which only works when no other thread can take them.
    sigset_t stop;
    sigemptyset(&stop);
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&stop, sig);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        self->wake.wait(lock, [&] { return quit_ || self->job != nullptr; });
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
        if (--job->running == 0) job->finished.notify_one();
    }
}

void ThreadPool::run_beside(int count, const std::function<void(int)>& task,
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

void ThreadTeam::quit() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    start_.notify_all();
}

void ThreadTeam::share(size_t pieces, const std::function<void(size_t)>& piece) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = &piece;
        pieces_ = pieces;
        next_ = 0;
        busy_ = helpers_;
        failure_ = nullptr;
        ++generation_;
    }
    start_.notify_all();
    std::exception_ptr failure;
    try {
        take(piece, pieces);
    } catch (...) {
        failure = std::current_exception();
        next_ = pieces;  // the pieces not yet taken are left
    }
    // The helpers must be done with this job before the caller's frame, which holds it, goes.
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
    job_ = nullptr;
    if (!failure) failure = failure_;
    lock.unlock();
    if (failure) std::rethrow_exception(failure);
}

void ThreadTeam::help() {
    size_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        start_.wait(lock, [&] { return quit_ || generation_ != seen; });
        if (quit_) return;
        seen = generation_;
        const std::function<void(size_t)>* job = job_;
        const size_t pieces = pieces_;
        lock.unlock();
        std::exception_ptr failure;
        try {
            take(*job, pieces);
        } catch (...) {
            // A helper stays in the team (the next job counts on it); the job's caller throws.
            failure = std::current_exception();
            next_ = pieces;
        }
        lock.lock();
        if (failure && !failure_) failure_ = failure;
        if (--busy_ == 0) done_.notify_one();
    }
}

void ThreadTeam::take(const std::function<void(size_t)>& piece, size_t pieces) {
    for (size_t p = next_++; p < pieces; p = next_++) piece(p);
}

void with_thread_team(Threads threads, const std::function<void(ThreadTeam*)>& work) {
    const int helpers = threads.usable() - 1;
    if (helpers <= 0) {
        work(nullptr);
        return;
    }
    ThreadTeam team(helpers);
    threads.pool->run_beside(
        helpers, [&](int) { team.help(); },
        [&] {
            try {
                work(&team);
            } catch (...) {
                team.quit();
                throw;
            }
            team.quit();
        });
}

}  // namespace tavrigen

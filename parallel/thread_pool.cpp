// parallel/thread_pool.cpp -- the threads of a run: started once, parked between jobs, and handed
// to every calculation that shares out its work.
#include "parallel/thread_pool.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <exception>

namespace tavrigen {

namespace {

// How long a thread of a team watches for the next job, or the caller for the last helper,
// before it sleeps: a few wake-ups of a sleeping thread.
constexpr std::chrono::microseconds kWatch{20};

void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// Watches until done() or for kWatch; whether done() came true.
template <class Done>
bool watch_for(Done done) {
    const auto until = std::chrono::steady_clock::now() + kWatch;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            pause_briefly();
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

}  // namespace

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
    // The helpers are all between jobs here (the last job ended when each had counted itself
    // out), so the job can be set out before it is announced; the helpers read it once they see
    // the new generation, without the mutex, which many threads waking at once would queue on.
    job_ = &piece;
    pieces_ = pieces;
    next_.store(0);
    busy_.store(helpers_);
    failure_ = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        generation_.fetch_add(1);
    }
    if (sleeping_.load() > 0) start_.notify_all();
    std::exception_ptr failure;
    try {
        take(piece, pieces);
    } catch (...) {
        failure = std::current_exception();
        next_.store(pieces);  // the pieces not yet taken are left
    }
    // The helpers must be done with this job before the caller's frame, which holds it, goes.
    auto done = [this] { return busy_.load() == 0; };
    if (!watch_for(done)) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, done);
    }
    const std::lock_guard<std::mutex> lock(mutex_);
    job_ = nullptr;
    if (!failure) failure = failure_;
    if (failure) std::rethrow_exception(failure);
}

void ThreadTeam::help() {
    size_t seen = 0;
    for (;;) {
        auto called = [&] { return quit_.load() || generation_.load() != seen; };
        if (!watch_for(called)) {
            std::unique_lock<std::mutex> lock(mutex_);
            sleeping_.fetch_add(1);
            start_.wait(lock, called);
            sleeping_.fetch_sub(1);
        }
        if (quit_.load()) return;
        seen = generation_.load();
        const std::function<void(size_t)>* job = job_;
        const size_t pieces = pieces_;
        try {
            take(*job, pieces);
        } catch (...) {
            // A helper stays in the team (the next job counts on it); the job's caller throws.
            const std::lock_guard<std::mutex> lock(mutex_);
            if (!failure_) failure_ = std::current_exception();
            next_.store(pieces);
        }
        if (busy_.fetch_sub(1) == 1) {
            // The caller may have gone to sleep: it checks busy_ under the mutex before it does.
            const std::lock_guard<std::mutex> lock(mutex_);
            done_.notify_one();
        }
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

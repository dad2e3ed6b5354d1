// parallel/run_pool.cpp -- worker threads that compute numbered runs ahead of the caller, which
// takes them over in run order.
#include "parallel/run_pool.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tavrigen {

int worker_count(int requested) {
    if (requested > 0) return requested < kMostWorkers ? requested : kMostWorkers;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}

RunPool::RunPool(int workers, int batch, ThreadPool* threads, int rounds)
    : workers_(workers > 0 ? workers : 1),
      batch_(batch > 0 ? batch : 1),
      slots_((rounds > 2 ? rounds : 2) * workers_ * batch_),
      threads_(threads) {
    if (workers_ > 1 && threads_ == nullptr) {
        own_ = std::make_unique<ThreadPool>();
        threads_ = own_.get();
    }
}

int RunPool::run(int first, int last, const Compute& compute, const Deliver& deliver) const {
    if (last <= first) return 0;
    if (workers_ == 1) {
        for (int r = first; r < last; ++r) {
            compute(r, 0, 0);
            if (!deliver(r, 0)) return r - first + 1;
        }
        return last - first;
    }

    const int total = last - first;
    std::mutex mutex;
    std::condition_variable work_space;  // a worker waits for slots to be freed
    std::condition_variable run_done;    // the caller waits for the next run in order
    std::vector<unsigned char> done(static_cast<size_t>(slots_), 0);
    int claimed = 0;    // runs handed to workers, from first on
    int delivered = 0;  // runs given to deliver
    bool stop = false;
    std::exception_ptr failure;

    auto worker = [&](int w) {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            // A batch may start only when all of its slots are free.
            work_space.wait(
                lock, [&] { return stop || claimed >= total || claimed + batch_ <= delivered + slots_; });
            if (stop || claimed >= total) return;
            const int begin = claimed;
            const int end = begin + batch_ < total ? begin + batch_ : total;
            claimed = end;
            lock.unlock();
            try {
                for (int k = begin; k < end; ++k) compute(first + k, k % slots_, w);
            } catch (...) {
                lock.lock();
                if (!failure) failure = std::current_exception();
                stop = true;
                work_space.notify_all();
                run_done.notify_all();
                return;
            }
            lock.lock();
            for (int k = begin; k < end; ++k) done[static_cast<size_t>(k % slots_)] = 1;
            run_done.notify_one();
        }
    };

    // The calling thread hands the runs over in order while the workers compute.
    auto hand_over = [&] {
        std::unique_lock<std::mutex> lock(mutex);
        try {
            while (delivered < total && !stop) {
                const size_t slot = static_cast<size_t>(delivered % slots_);
                run_done.wait(lock, [&] { return stop || done[slot] != 0; });
                if (stop) break;
                // Deliver every run that is ready in order without taking the lock for each.
                // Within one round of the slots: beyond it a slot still holds a run not delivered.
                int ready = delivered;
                const int window_end = delivered + slots_ < total ? delivered + slots_ : total;
                while (ready < window_end && done[static_cast<size_t>(ready % slots_)] != 0) ++ready;
                lock.unlock();
                bool go_on = true;
                int k = delivered;
                for (; k < ready && go_on; ++k) go_on = deliver(first + k, k % slots_);
                lock.lock();
                for (int j = delivered; j < k; ++j) done[static_cast<size_t>(j % slots_)] = 0;
                delivered = k;
                if (!go_on) stop = true;
                work_space.notify_all();
            }
        } catch (...) {
            // The workers stop at their next batch; the failure is thrown once they have.
            if (!lock.owns_lock()) lock.lock();
            stop = true;
            work_space.notify_all();
            throw;
        }
        stop = true;
        work_space.notify_all();
    };
    threads_->run_beside(workers_, worker, hand_over);
    if (failure) std::rethrow_exception(failure);
    return delivered;
}

}  // namespace tavrigen

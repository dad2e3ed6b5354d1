// simulation/test_runs.h -- the run loop shared by the simulation tests: one shared stream run
// after run, or runs with streams of their own on a RunPool, handed to the observer in order.
#pragma once

#include <string>
#include <vector>

#include "parallel/run_pool.h"
#include "simulation/random.h"
#include "simulation/simulation_run.h"
#include "tavrigen/diagnostics.h"

namespace tavrigen {

// What one run leaves for the observer.
struct RunSlot {
    std::vector<float> counts;
    Diagnostics diagnostics;
    float chi = 0.0f;
    bool drawn = true;  // false: a class mean was too large to draw
    std::string text;   // the counts as RunStreams::format_counts writes them
    bool has_text = false;
};

// Runs of about this many classes go to a worker together, so that short runs do not wait on
// the lock one by one.
inline int run_batch(int n) {
    const int b = 4096 / (n > 0 ? n : 1);
    return b < 1 ? 1 : (b > 64 ? 64 : b);
}

// Rounds of result slots for `workers` workers (RunPool): as many as keep the slots' counts
// near 2^20 classes in all (with their lines some 12 MiB), at least 2 and at most 16, so that a
// worker the machine's other jobs hold back does not soon stall the others.
inline int run_rounds(int n, int workers) {
    const long long per_round = static_cast<long long>(workers) * run_batch(n) * (n > 0 ? n : 1);
    const long long r = (1LL << 20) / (per_round > 0 ? per_round : 1);
    return r < 2 ? 2 : (r > 16 ? 16 : static_cast<int>(r));
}

// make_run(random, state, slot) makes one run into slot (counts already sized n) with a state
// of type State kept from run to run. `shared`: every run draws from it, in run order; else
// `streams` says how the runs draw (RunStreams). The statistic counts when it exceeds chi_obs
// (a tie does not, nor a NaN), summed in float in run order.
template <class State, class MakeRun>
SimulationTestResult run_test_runs(int n, int runs, float chi_obs, Random* shared, const RunStreams* streams,
                                   RunObserver& observer, MakeRun make_run) {
    SimulationTestResult result;
    float count = 0.0f;
    // The observer's view of one finished run; false ends the test.
    auto hand_over = [&](int run, RunSlot& slot) {
        if (!slot.drawn) {
            result.status = TestStatus::kStoppedUndrawable;
            return false;
        }
        if (slot.chi > chi_obs) count = count + 1.0f;
        result.runs_done += 1;
        result.exceeding = count;
        if (!observer.on_run(
                {run, slot.chi, &slot.counts, &slot.diagnostics, slot.has_text ? &slot.text : nullptr})) {
            result.status = TestStatus::kStoppedByObserver;
            return false;
        }
        return true;
    };

    if (shared != nullptr) {
        State state;
        RunSlot slot;
        slot.counts.resize(static_cast<size_t>(n));
        for (int i = 0; i < runs; ++i) {
            make_run(*shared, state, slot);
            if (!hand_over(i, slot)) return result;
        }
    } else {
        const int first = streams->first;
        const int last = streams->last < 0 ? runs : streams->last;
        const int workers = worker_count(streams->threads);
        const RunPool pool(workers, run_batch(n), streams->pool, run_rounds(n, workers));
        // Each worker's state on cache lines of its own: a worker changes its
        // vectors' sizes all the time, and a line shared with the next worker's would bounce.
        struct alignas(64) WorkerState {
            State state;
        };
        std::vector<WorkerState> states(static_cast<size_t>(pool.workers()));
        std::vector<Random> randoms;
        randoms.reserve(static_cast<size_t>(pool.workers()));
        for (int w = 0; w < pool.workers(); ++w) randoms.emplace_back(streams->type, streams->seed);
        std::vector<RunSlot> slots(static_cast<size_t>(pool.slots()));
        for (RunSlot& s : slots) s.counts.resize(static_cast<size_t>(n));
        const unsigned long seed = streams->seed;
        pool.run(
            first, last,
            [&](int run, int slot, int worker) {
                Random& random = randoms[static_cast<size_t>(worker)];
                random.reseed(run_stream_seed(seed, run));
                RunSlot& s = slots[static_cast<size_t>(slot)];
                make_run(random, states[static_cast<size_t>(worker)].state, s);
                s.has_text = streams->format_counts != nullptr && s.drawn;
                if (s.has_text) {
                    s.text.clear();
                    streams->format_counts(&s.text, s.counts.data(), n);
                }
            },
            [&](int run, int slot) { return hand_over(run, slots[static_cast<size_t>(slot)]); });
        if (result.status != TestStatus::kCompleted) return result;
    }
    result.pvalue = count / static_cast<float>(runs);
    return result;
}

}  // namespace tavrigen

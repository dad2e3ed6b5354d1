// simulation/simulation_run.h -- what the two simulation tests hand to the program run by run,
// and how they end.
#pragma once

#include <cmath>
#include <string>
#include <vector>

#include <gsl/gsl_rng.h>

#include "tavrigen/diagnostics.h"

namespace tavrigen {

class ThreadPool;

// One finished run: its number (from 0), its statistic, its gene counts (class 1 first) and the
// warnings its statistic met, in order.
struct SimulatedRun {
    int index = 0;
    float chi = 0.0f;
    const std::vector<float>* counts = nullptr;
    const Diagnostics* diagnostics = nullptr;
    // The counts as RunStreams::format_counts wrote them, on the run's worker; null without.
    const std::string* counts_text = nullptr;
};

// Receives a test's runs in run order. on_start comes once the test knows it can run, before
// the first run; on_run after each run; returning false ends the test after that run.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void on_start(int /*runs*/) {}
    virtual bool on_run(const SimulatedRun& run) = 0;
};

enum class TestStatus {
    kCompleted,          // every run done; the p-value is set
    kCountsNotFinite,    // theta/rho is infinite: no run was made
    kCountsTooLarge,     // n theta/rho is beyond what the Poisson draw handles: no run was made
    kStoppedUndrawable,  // a run met a class mean too large to draw; the runs before it are done
    kStoppedByObserver,  // on_run asked to stop
};

struct SimulationTestResult {
    TestStatus status = TestStatus::kCompleted;
    float pvalue = NAN;   // share of runs whose statistic exceeds the observed one
    int runs_done = 0;    // runs handed to the observer
    float exceeding = 0;  // of those, the runs whose statistic exceeds the observed one
};

// Runs that draw from generators of their own instead of one shared stream: run r draws from a
// generator of `type` seeded with run_stream_seed(seed, r) (simulation/random.h), so its numbers
// do not depend on the other runs, on which of them are made, nor on the threads. Only runs
// first..last-1 are made (last -1: up to the test's last run), on `threads` worker threads, and
// the observer still receives them in run order. The p-value is then the share of the test's
// runs that exceed the observed statistic among those made: the whole p-value when all are.
// format_counts, when set, turns each run's counts into text on the worker that made the run
// (SimulatedRun::counts_text), so that the caller's thread, which takes the runs in order, need
// not: the program's simulation-file lines.
struct RunStreams {
    const gsl_rng_type* type = nullptr;
    unsigned long seed = 0;
    int threads = 1;
    ThreadPool* pool = nullptr;  // the run's threads; none: the test starts workers of its own
    int first = 0;
    int last = -1;
    void (*format_counts)(std::string* out, const float* counts, int n) = nullptr;
};

// The warning line of a test that could not run or could not finish ("WARNING: expected gene
// counts are ..."), its line end included; empty for the other outcomes. A stopped test's line
// starts on a line of its own, after the progress display.
const char* test_status_message(TestStatus status);

}  // namespace tavrigen

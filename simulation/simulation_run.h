// simulation/simulation_run.h -- what the two simulation tests hand to the program run by run,
// and how they end.
#pragma once

#include <cmath>
#include <vector>

#include "tavrigen/diagnostics.h"

namespace tavrigen {

// One finished run: its number (from 0), its statistic, its gene counts (class 1 first) and the
// warnings its statistic met, in order.
struct SimulatedRun {
    int index = 0;
    float chi = 0.0f;
    const std::vector<float>* counts = nullptr;
    const Diagnostics* diagnostics = nullptr;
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
    float pvalue = NAN;  // share of runs whose statistic exceeds the observed one
    int runs_done = 0;
};

// The warning line of a test that could not run or could not finish ("WARNING: expected gene
// counts are ..."), its line end included; empty for the other outcomes. A stopped test's line
// starts on a line of its own, after the progress display.
const char* test_status_message(TestStatus status);

}  // namespace tavrigen

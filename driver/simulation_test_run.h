// driver/simulation_test_run.h -- a simulation test run into its two files under the stop
// signals, as both tests run: the files, the signals and the background writer around the test.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "driver/run_output.h"
#include "io/run_record.h"
#include "simulation/simulation_run.h"

namespace tavrigen {

struct TestIntoFiles {
    SimulationTestResult test;
    std::string failed_file;          // the file that could not take a run, or empty
    std::vector<RecordedFile> files;  // the files written, with their digests (none when one failed)
};

// Runs test(observer) with its runs written to chis_path and counts_path (display and verbose as
// SimulationFilesObserver takes them), a stop signal ending it after the run in progress. With
// on_threads the files are written by a thread of their own while the workers draw.
[[nodiscard]] TestIntoFiles run_test_into_files(
    const char* chis_path, const char* counts_path, SimulationFilesObserver::Display display, int runs,
    int verbose, bool on_threads, const std::function<SimulationTestResult(RunObserver&)>& test);

}  // namespace tavrigen

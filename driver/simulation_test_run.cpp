// driver/simulation_test_run.cpp -- a simulation test run into its two files.
#include "driver/simulation_test_run.h"

#include "driver/sim_files.h"

namespace tavrigen {

// Runs one simulation test with an observer that writes its files, then returns the test's result
// with either the failed file's path or the digests.
TestIntoFiles run_test_into_files(const char* chis_path, const char* counts_path,
                                  SimulationFilesObserver::Display display, int runs, int verbose,
                                  bool on_threads,
                                  const std::function<SimulationTestResult(RunObserver&)>& test) {
    TestIntoFiles out;
    SimulationFilesObserver files(chis_path, counts_path, display, runs, verbose);
    // Declared after the observer and alive through finish(), so a first stop signal cannot cut
    // off the final write.
    const StopSignalScope stop_scope;
    if (on_threads) files.write_in_background();
    out.test = test(files);
    files.finish();
    if (files.failed_file() != nullptr) {
        // Copied into a string, since the observer owning the path dies on return.
        out.failed_file = files.failed_file();
    } else {
        out.files = files.written_files();
    }
    return out;
}

}  // namespace tavrigen

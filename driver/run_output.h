// driver/run_output.h -- how the program shows what the library hands back: warnings, the
// fit's steps, and a simulation test's runs (written to its files, with a progress display).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "analysis/neutral_model.h"
#include "driver/progress_display.h"
#include "driver/sim_files.h"
#include "estimation/bootstrap.h"
#include "estimation/fit.h"
#include "estimation/fit_search.h"
#include "io/run_record.h"
#include "simulation/simulation_run.h"
#include "tavrigen/diagnostics.h"

namespace tavrigen {

void print_diagnostics(const Diagnostics& list);

// The fit's progress lines and, for a fit that did not converge or could not start, its warning.
void print_fit(const FitResult& fit);

// The simplex's lines as print_fit gives them (but for its start warning when the search then
// found a point), then one line when the search replaced the simplex's point, from which
// log-likelihood to which, or a warning when no point had a finite likelihood.
void print_searched_fit(const SearchedFit& fit, const FitData& data, FitModel model);

// After a printed core estimate: a warning when it is negative (below -0.005, so that it prints
// as negative), saying what that means.
void print_core_warning(float core);

// -v with a core set by the user: which way the data would move it (what names it: "core",
// "sampling core").
void print_core_advice(CoreAdvice advice, float given, const char* what);

// The rows of bootstrap intervals and the warning of the replicates left out.
void print_interval_rows(const BootstrapIntervals& intervals);

// The -B block: the bootstrap intervals, failed replicates, and for which time scale they hold
// (scaled: the tree was scaled to an estimated time scale, whose error the intervals of theta and
// rho carry, and a last row gives the height with its interval).
void print_intervals(const BootstrapIntervals& intervals, bool scaled);

// Runs between two progress marks of either test: runs/100 (runs taken as float) from 100 runs
// on, 10 for 10..99 runs, 1 below; runs + 1 (no mark at all) when verbose is 0.
long long progress_interval(int runs, int verbose);

// Writes each run to the test's two simulation files (either may be missing) and draws the
// progress: the neutrality test a ruler and dots, the sampling-bias test the run number on a
// line of its own. Runs are kept in memory and written in blocks of whole runs (a write per run
// would cost more than the run itself): before each progress mark, so that a mark on the screen
// means its runs are in the files, whenever some 64 KiB are waiting, and by finish(). A noted
// stop signal ends the test after the run in progress; finish() then writes what is kept. A
// block that a file cannot take ends the test at once: both files then hold the runs before
// the block. With write_in_background() a thread of its own writes the blocks, digests them and
// prints what the runs print (their warnings, then each block's mark once its runs are in the
// files), so that a caller handing over the runs of many worker threads does not wait on the
// disk; what ends up on the screen and in the files is the same, and a failed block still ends
// the test, a few runs later, with nothing of those runs shown. On a terminal, standard error
// also gets a ProgressDisplay line (runs done, rate, time left), cleared by finish().
class SimulationFilesObserver : public RunObserver {
public:
    enum class Display { kRuler, kRunNumbers };
    SimulationFilesObserver(const char* chis_path, const char* counts_path, Display display, int runs,
                            int verbose);
    ~SimulationFilesObserver() override;
    SimulationFilesObserver(const SimulationFilesObserver&) = delete;
    SimulationFilesObserver& operator=(const SimulationFilesObserver&) = delete;
    // Call before the first run.
    void write_in_background();
    // Writes what is kept (and waits for the background writer); call after the test, before
    // failed_file().
    void finish();
    void on_start(int runs) override;
    bool on_run(const SimulatedRun& run) override;
    // The file that could not take a run, or null.
    const char* failed_file() const { return failed_; }
    // The files written without a fault, with the digest of what they hold. Call once, after
    // the test.
    std::vector<RecordedFile> written_files();

private:
    FileHandle chis_;
    FileHandle counts_;
    Display display_;
    long long interval_;
    bool quiet_;
    const char* label_;  // what the progress line calls the test
    std::unique_ptr<ProgressDisplay> progress_;
    // A block of whole runs and what is shown with it: the runs' warnings before their files
    // take them, the mark after.
    struct Block {
        std::string chis;
        std::string counts;
        std::string warnings;
        std::string mark;
    };
    void write_block(const Block& block);
    void end_block(bool mark, int index);
    void writer_loop();

    const char* failed_ = nullptr;

    bool background_ = false;
    Block pending_;
    std::thread writer_;
    std::mutex mutex_;
    std::condition_variable queue_changed_;
    std::deque<Block> queue_;
    bool closing_ = false;
    std::atomic<bool> block_failed_{false};
};

}  // namespace tavrigen

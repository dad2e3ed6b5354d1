// driver/sim_files.h -- opens and writes the simulation result files of a test (one that
// cannot be opened is reported and left out; one that cannot be written ends the test), and
// lets a test stop between two runs on SIGINT or SIGTERM.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "io/sha256.h"

namespace tavrigen {

// One simulation file of a test, written run by run. Each run's piece reaches the file in one
// write(2); a write that fails or comes up short (a full disk, an I/O error) is cut back off, so
// the file keeps whole runs only, and the file takes no more pieces after it.
class SimFile {
public:
    SimFile(const char* path, int fd) : path_(path), fd_(fd) {}
    ~SimFile();
    SimFile(const SimFile&) = delete;
    SimFile& operator=(const SimFile&) = delete;

    const char* path() const { return path_.c_str(); }
    bool failed() const { return failed_; }
    // Bytes of the whole pieces in the file.
    off_t size() const { return size_; }
    // Appends piece; false (and failed() from then on) when it could not be written whole.
    bool append(const std::string& piece);
    // Cuts the file back to size bytes (an earlier size()), so that a run one file took and
    // the other did not leaves neither; the digest then no longer stands for the file.
    void cut_back(off_t size);
    // The SHA-256 of everything the file holds, "-" after a failure or a cut. Ends the digest.
    std::string digest();

private:
    std::string path_;
    int fd_;
    off_t size_ = 0;
    bool failed_ = false;
    bool cut_ = false;
    Sha256 sha_;
};
using FileHandle = std::unique_ptr<SimFile>;

// Opens path for writing (emptied). On failure prints
// "WARNING: cannot write <path> - simulated values are not saved" and
// returns an empty handle.
FileHandle open_sim_file(const char* path);

// Appends one run: to chis the statistic as "%.2f\t", to counts the n >= 1
// gene counts Y as "%.1f\t" each, the last as "%.1f\n". Each file gets its
// run as one whole piece, formatted in memory first, so a file never holds
// part of a value or of a line however long the line is, and an interrupted
// test keeps exactly its finished runs. An empty handle (a file that could
// not be opened) is skipped. Returns null, or the file that could not take
// the run: both files are then cut back to the runs before it.
const SimFile* write_sim_run(SimFile* chis, SimFile* counts, float chi, const float* Y, int n);

// Stop requests. While a test runs, SIGINT and SIGTERM only note the signal
// (a second one acts as usual: it ends the process at once); the test checks
// after each finished and written run and returns early. A signal that was
// ignored when the test began stays ignored.
void catch_stop_signals();
// Puts back the actions that were in force before catch_stop_signals.
void release_stop_signals();
// The signal noted since catch_stop_signals, 0 if none.
int stop_signal();
// Ends the process by the noted signal with its default action, so that the
// exit status tells the caller it was interrupted; stdout is flushed first.
// Returns only when no signal was noted.
void end_by_stop_signal();

// catch_stop_signals for the lifetime of the object, on every way out.
struct StopSignalScope {
    StopSignalScope() { catch_stop_signals(); }
    ~StopSignalScope() { release_stop_signals(); }
    StopSignalScope(const StopSignalScope&) = delete;
    StopSignalScope& operator=(const StopSignalScope&) = delete;
};

}  // namespace tavrigen

// driver/sim_files.h -- opens and writes the simulation result files of a test (one that
// cannot be opened is reported and left out), and lets a test stop between two runs on SIGINT
// or SIGTERM.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace tavrigen {

struct FileClose {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};
using FileHandle = std::unique_ptr<std::FILE, FileClose>;

// Opens path for writing (emptied), unbuffered: each run then reaches the
// file in one write. On failure prints
// "WARNING: cannot write <path> - simulated values are not saved" and
// returns an empty handle.
FileHandle open_sim_file(const char* path);

// Appends one run: to chis the statistic as "%.2f\t", to counts the n >= 1
// gene counts Y as "%.1f\t" each, the last as "%.1f\n". Each file gets its
// run as one whole piece, formatted in memory first, so a file never holds
// part of a value or of a line however long the line is, and an interrupted
// test keeps exactly its finished runs. An empty handle (a file that could
// not be opened) is skipped.
void write_sim_run(std::FILE* chis, std::FILE* counts, float chi, const float* Y, int n);

// The pieces of one run as write_sim_run writes them, appended to a buffer: the statistic with
// its tab; the n >= 1 counts with their tabs and the line end. The same bytes as printf would
// write (driver/float_format.h).
void append_sim_chi(std::string* chis, float chi);
void append_sim_counts(std::string* counts, const float* Y, int n);
// Writes the whole buffer to f in one piece (nothing for an empty handle) and empties it.
void write_sim_pieces(std::FILE* f, std::string* piece);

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

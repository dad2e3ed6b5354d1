// driver/progress_display.h -- a one-line display of a long test's progress on a terminal.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>

namespace tavrigen {

// The line the display shows after `done` of `runs` runs in `seconds`: the runs done, the rate
// and the time left at that rate, e.g. "neutrality test: 2500/10000 runs, 1250 runs/s, about 6 s
// left". The rate and the time left are left out until a run is done and some time has passed.
std::string progress_line(const std::string& what, long long done, long long runs, double seconds);

// Draws progress_line on `out` (standard error), over itself with a carriage return, at most
// about four times a second, and clears it at the end, so that nothing of it stays behind.
// Draws only when `out` is a terminal and standard output is not one too, or the run is quiet
// (-d): on a terminal that also shows standard output the program's own ruler shows the
// progress, and a line drawn over it would garble it. Standard output is never touched.
class ProgressDisplay {
public:
    ProgressDisplay(std::string what, long long runs, bool quiet, std::FILE* out = stderr);
    ~ProgressDisplay();
    ProgressDisplay(const ProgressDisplay&) = delete;
    ProgressDisplay& operator=(const ProgressDisplay&) = delete;

    // After each run: done runs in all.
    void update(long long done);
    // Clears the line (once; the destructor calls it too).
    void finish();
    bool drawing() const { return drawing_; }

private:
    std::string what_;
    long long runs_;
    std::FILE* out_;
    bool drawing_;
    bool drawn_ = false;
    std::chrono::steady_clock::time_point start_;
    std::chrono::steady_clock::time_point last_;
};

}  // namespace tavrigen

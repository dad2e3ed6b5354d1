// driver/progress_display.cpp -- a one-line display of a long test's progress on a terminal.
#include "driver/progress_display.h"

#include <unistd.h>

#include <cmath>
#include <utility>

namespace tavrigen {

namespace {

// Rounds to whole seconds first, then to the nearest minute by adding 30: 119 stays "119 s", 150
// becomes (150 + 30) / 60 = "3 min", and 7170 makes 120 minutes, so "2 h 0 min".
std::string duration_text(double seconds) {
    const long long s = std::llround(seconds);
    if (s < 120) return std::to_string(s) + " s";
    const long long minutes = (s + 30) / 60;
    if (minutes < 120) return std::to_string(minutes) + " min";
    return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

}  // namespace

std::string progress_line(const std::string& what, long long done, long long runs, double seconds) {
    std::string line = what + ": " + std::to_string(done) + "/" + std::to_string(runs) + " runs";
    // Keeps the rate above zero, since the time left is divided by it further down.
    if (done <= 0 || seconds < 0.05) return line;
    const double rate = static_cast<double>(done) / seconds;
    char text[64];
    std::snprintf(text, sizeof text, rate >= 10 ? ", %.0f runs/s" : ", %.2g runs/s", rate);
    line += text;
    if (done < runs) line += ", about " + duration_text(static_cast<double>(runs - done) / rate) + " left";
    return line;
}

// Whether to draw is decided once, here. last_ can copy start_ because start_ is declared before
// it.
ProgressDisplay::ProgressDisplay(std::string what, long long runs, bool quiet, std::FILE* out)
    : what_(std::move(what)),
      runs_(runs),
      out_(out),
      drawing_(isatty(fileno(out)) != 0 && (quiet || isatty(STDOUT_FILENO) == 0)),
      start_(std::chrono::steady_clock::now()),
      last_(start_) {}

ProgressDisplay::~ProgressDisplay() { finish(); }

void ProgressDisplay::update(long long done) {
    if (!drawing_) return;
    const auto now = std::chrono::steady_clock::now();
    // The first call draws at once because drawn_ is still false, and the last run is drawn even
    // within 250 ms of the line before.
    if (drawn_ && now - last_ < std::chrono::milliseconds(250) && done < runs_) return;
    last_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    // "\033[K" clears what a longer line before left.
    std::fprintf(out_, "\r%s\033[K", progress_line(what_, done, runs_, seconds).c_str());
    std::fflush(out_);
    drawn_ = true;
}

void ProgressDisplay::finish() {
    if (drawn_) {
        std::fprintf(out_, "\r\033[K");
        std::fflush(out_);
    }
    // With both flags down a second call writes nothing, and an update() after it draws nothing.
    drawn_ = false;
    drawing_ = false;
}

}  // namespace tavrigen

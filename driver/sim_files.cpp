// driver/sim_files.cpp -- opens and writes the simulation result files of
// a test, and notes a stop request between two runs.
#include "driver/sim_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <string>

namespace tavrigen {

namespace {

volatile std::sig_atomic_t noted_signal = 0;

const int kStopSignals[2] = {SIGINT, SIGTERM};
struct sigaction saved_actions[2];
bool installed[2] = {false, false};

extern "C" void note_signal(int sig) { noted_signal = sig; }

// Appends value printed with format (one float conversion) to line.
void append_value(std::string* line, const char* format, float value) {
    // A float prints in at most 39 digits before the point; 64 holds any.
    char buffer[64];
    const int k = std::snprintf(buffer, sizeof buffer, format, static_cast<double>(value));
    if (k <= 0) return;
    const size_t length = static_cast<size_t>(k) < sizeof buffer ? static_cast<size_t>(k) : sizeof buffer - 1;
    line->append(buffer, length);
}

}  // namespace

SimFile::~SimFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool SimFile::append(const std::string& piece) {
    if (failed_) return false;
    ssize_t k;
    do {
        k = ::write(fd_, piece.data(), piece.size());
    } while (k < 0 && errno == EINTR);
    if (k == static_cast<ssize_t>(piece.size())) {
        size_ += static_cast<off_t>(k);
        sha_.update(piece);
        return true;
    }
    // Part of the piece may be in the file: take it back off, so the last line stays whole.
    failed_ = true;
    cut_back(size_);
    return false;
}

void SimFile::cut_back(off_t size) {
    if (size != size_) cut_ = true;
    if (ftruncate(fd_, size) == 0) size_ = size;
    (void)lseek(fd_, size_, SEEK_SET);
}

std::string SimFile::digest() { return failed_ || cut_ ? std::string("-") : sha_.hex_digest(); }

FileHandle open_sim_file(const char* path) {
    // sims/ is not created by the program; a test without its file still runs.
    const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        std::printf("WARNING: cannot write %s - simulated values are not saved\n", path);
        return FileHandle();
    }
    return FileHandle(new SimFile(path, fd));
}

const SimFile* write_sim_run(SimFile* chis, SimFile* counts, float chi, const float* Y, int n) {
    const off_t chis_before = chis ? chis->size() : 0;
    std::string piece;
    if (chis) {
        append_value(&piece, "%.2f\t", chi);
        if (!chis->append(piece)) return chis;
    }
    if (counts) {
        piece.clear();
        for (int j = 0; j < n - 1; ++j) append_value(&piece, "%.1f\t", Y[j]);
        append_value(&piece, "%.1f\n", Y[n - 1]);
        if (!counts->append(piece)) {
            // The run's statistic without its counts would pair the files' lines wrongly.
            if (chis) chis->cut_back(chis_before);
            return counts;
        }
    }
    return nullptr;
}

void catch_stop_signals() {
    noted_signal = 0;
    for (int k = 0; k < 2; ++k) {
        installed[k] = false;
        struct sigaction old;
        if (sigaction(kStopSignals[k], nullptr, &old) != 0) continue;
        // Started in the background of a script: the user meant it to stay deaf.
        if (old.sa_handler == SIG_IGN) continue;
        struct sigaction act;
        act.sa_handler = note_signal;
        sigemptyset(&act.sa_mask);
        // SA_RESETHAND: the second signal finds the default action again.
        act.sa_flags = SA_RESETHAND | SA_RESTART;
        if (sigaction(kStopSignals[k], &act, &saved_actions[k]) == 0) installed[k] = true;
    }
}

void release_stop_signals() {
    for (int k = 0; k < 2; ++k) {
        if (installed[k]) sigaction(kStopSignals[k], &saved_actions[k], nullptr);
        installed[k] = false;
    }
}

int stop_signal() { return static_cast<int>(noted_signal); }

void end_by_stop_signal() {
    const int sig = stop_signal();
    if (sig == 0) return;
    std::fflush(stdout);
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
}

}  // namespace tavrigen

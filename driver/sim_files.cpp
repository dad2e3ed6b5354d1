// driver/sim_files.cpp -- opens and writes the simulation result files of
// a test, and notes a stop request between two runs.
#include "driver/sim_files.h"

#include <signal.h>

#include <csignal>
#include <string>

#include "driver/float_format.h"

namespace tavrigen {

namespace {

volatile std::sig_atomic_t noted_signal = 0;

const int kStopSignals[2] = {SIGINT, SIGTERM};
struct sigaction saved_actions[2];
bool installed[2] = {false, false};

extern "C" void note_signal(int sig) { noted_signal = sig; }

void write_whole(std::FILE* f, const std::string& piece) {
    std::fwrite(piece.data(), 1, piece.size(), f);
    std::fflush(f);
}

}  // namespace

FileHandle open_sim_file(const char* path) {
    FileHandle f(std::fopen(path, "w"));
    // sims/ is not created by the program; a test without its file still runs.
    if (!f) {
        std::printf("WARNING: cannot write %s - simulated values are not saved\n", path);
        return f;
    }
    // Unbuffered, a piece of any length goes to the file in one write: a
    // stdio buffer would send a long line out in parts.
    std::setvbuf(f.get(), nullptr, _IONBF, 0);
    return f;
}

void append_sim_chi(std::string* chis, float chi) {
    append_fixed(chis, chi, 2);
    chis->push_back('\t');
}

void append_sim_counts(std::string* counts, const float* Y, int n) {
    // At most 45 characters a value; formatted in place, without a resize per value.
    const size_t start = counts->size();
    counts->resize(start + 46 * static_cast<size_t>(n));
    char* p = &(*counts)[start];
    for (int j = 0; j < n; ++j) {
        p += format_fixed(p, Y[j], 1);
        *p++ = j + 1 < n ? '\t' : '\n';
    }
    counts->resize(static_cast<size_t>(p - counts->data()));
}

void write_sim_pieces(std::FILE* f, std::string* piece) {
    if (f && !piece->empty()) write_whole(f, *piece);
    piece->clear();
}

void write_sim_run(std::FILE* chis, std::FILE* counts, float chi, const float* Y, int n) {
    std::string piece;
    if (chis) {
        append_sim_chi(&piece, chi);
        write_whole(chis, piece);
    }
    if (counts) {
        piece.clear();
        append_sim_counts(&piece, Y, n);
        write_whole(counts, piece);
    }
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

// driver/run_output.cpp -- shows warnings, the fit's steps and the simulation tests' runs.
#include "driver/run_output.h"

namespace tavrigen {

void print_diagnostics(const Diagnostics& list) {
    for (const Diagnostic& d : list) std::printf("%s", d.text.c_str());
}

void print_fit(const FitResult& fit) {
    if (fit.status == FitStatus::kNotFiniteAtStart) {
        std::printf(
            "WARNING: likelihood is not finite at the starting point - theta and rho are not estimated\n");
        return;
    }
    for (const FitStep& step : fit.steps) {
        if (step.converged) std::printf("converged to minimum at\n");
        std::printf("%5zu %10.3e %10.3e f() = %7.3f size = %.3f\n", step.iteration, step.rho, step.theta,
                    step.value, step.size);
    }
    if (fit.status == FitStatus::kIterationCap) {
        std::printf("WARNING: minimizer did not converge: \t size: %.2f \t\t theta: %.2f \t\t rho: %.2f\n",
                    fit.final_size, static_cast<double>(fit.theta), static_cast<double>(fit.rho));
    }
}

long long progress_interval(int runs, int verbose) {
    long long g;
    if (runs >= 100) {
        g = static_cast<long long>(static_cast<double>(static_cast<float>(runs)) / 100.0);
    } else if (runs >= 10) {
        g = 10;
    } else {
        g = 1;
    }
    if (verbose == 0) g = static_cast<long long>(runs) + 1;
    return g;
}

SimulationFilesObserver::SimulationFilesObserver(const char* chis_path, const char* counts_path,
                                                 Display display, int runs, int verbose)
    : chis_(open_sim_file(chis_path)),
      counts_(open_sim_file(counts_path)),
      display_(display),
      interval_(progress_interval(runs, verbose)) {}

void SimulationFilesObserver::on_start(int /*runs*/) {
    if (display_ != Display::kRuler) return;
    std::printf("0%%|");
    for (int i = 0; i < 100; ++i) std::printf(".");
    std::printf("|100%%\n0%%|");
}

SimulationFilesObserver::~SimulationFilesObserver() { finish(); }

void SimulationFilesObserver::finish() {
    if (failed_ || (chis_buffer_.empty() && counts_buffer_.empty())) return;
    const SimFile* failed = write_sim_pieces(chis_.get(), counts_.get(), chis_buffer_, counts_buffer_);
    if (failed) failed_ = failed->path();
    chis_buffer_.clear();
    counts_buffer_.clear();
}

bool SimulationFilesObserver::on_run(const SimulatedRun& run) {
    print_diagnostics(*run.diagnostics);
    const std::vector<float>& counts = *run.counts;
    if (buffered_) {
        if (chis_) append_sim_chi(&chis_buffer_, run.chi);
        if (counts_) {
            if (run.counts_text) {
                counts_buffer_ += *run.counts_text;
            } else {
                append_sim_counts(&counts_buffer_, counts.data(), static_cast<int>(counts.size()));
            }
        }
        if (chis_buffer_.size() + counts_buffer_.size() >= 65536) finish();
        if (failed_) return false;
    } else {
        const SimFile* failed = write_sim_run(chis_.get(), counts_.get(), run.chi, counts.data(),
                                              static_cast<int>(counts.size()));
        if (failed) {
            failed_ = failed->path();
            return false;
        }
    }
    if (display_ == Display::kRuler) {
        if ((run.index + 1) % interval_ == 0) {
            std::printf(".");
            std::fflush(stdout);
        }
    } else if (run.index % interval_ == 0) {
        std::printf("%d\n", run.index);
        std::fflush(stdout);
    }
    // Both files hold this run whole: a stop now leaves them consistent.
    return stop_signal() == 0;
}

std::vector<RecordedFile> SimulationFilesObserver::written_files() {
    finish();
    std::vector<RecordedFile> files;
    for (FileHandle* f : {&chis_, &counts_}) {
        if (*f && !(*f)->failed()) files.push_back(RecordedFile{(*f)->path(), (*f)->digest()});
    }
    return files;
}

}  // namespace tavrigen

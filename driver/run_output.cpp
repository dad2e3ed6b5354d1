// driver/run_output.cpp -- shows warnings, the fit's steps and the simulation tests' runs.
#include "driver/run_output.h"

#include "tavrigen/files.h"

#include <cmath>
#include <cstring>

namespace tavrigen {

// Prints fit results, bootstrap intervals and warnings to standard output, and carries simulated
// runs into two result files. The observer gathers runs in pending_; end_block hands that block
// straight to write_block, or through queue_ to writer_loop on a second thread. mutex_ guards
// queue_ and closing_, while the atomic block_failed_ tells the simulating side that a file
// refused a block. finish() must come before the results are read, because it sends the remainder
// and joins the writer.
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

namespace {

// The line of a search that replaced the simplex's point: from which log-likelihood to which.
void print_replacement(const SearchedFit& fit, const FitData& data, FitModel model) {
    const bool start_failed = fit.simplex.status == FitStatus::kNotFiniteAtStart;
    const double to = log_likelihood_at(data, model, fit.rho, fit.theta);
    // A NaN, infinite, zero or negative parameter counts as outside, which selects the message
    // that shows where the simplex ended.
    const bool simplex_inside = std::isfinite(fit.simplex.theta) && fit.simplex.theta > 0.0f &&
                                std::isfinite(fit.simplex.rho) && fit.simplex.rho > 0.0f;
    // The old value can be quoted only when it is finite; otherwise the two other messages explain
    // why there is no "from" figure.
    if (std::isfinite(fit.simplex_value)) {
        std::printf("A wider search raised the log-likelihood from %.2f to %.2f\n",
                    log_likelihood_at(data, model, fit.simplex.rho, fit.simplex.theta), to);
    } else if (!start_failed && !simplex_inside) {
        std::printf(
            "A wider search found log-likelihood %.2f at positive theta and rho (the simplex ended at theta "
            "= %f, "
            "rho = %f)\n",
            to, static_cast<double>(fit.simplex.theta), static_cast<double>(fit.simplex.rho));
    } else {
        std::printf(
            "A wider search found log-likelihood %.2f where the single-precision likelihood was not finite\n",
            to);
    }
}

}  // namespace

void print_searched_fit(const SearchedFit& fit, const FitData& data, FitModel model) {
    const bool start_failed = fit.simplex.status == FitStatus::kNotFiniteAtStart;
    // The start warning says theta and rho are not estimated, which would be untrue once the
    // search has found a point.
    if (!(start_failed && fit.estimated)) print_fit(fit.simplex);
    if (!fit.estimated) {
        // After a failed start print_fit has already given the warning, so a second one is left
        // out.
        if (!start_failed)
            std::printf(
                "WARNING: no point with a finite likelihood was found - theta and rho are not estimated\n");
        return;
    }
    if (fit.replaced) print_replacement(fit, data, model);
    if (fit.edge == FitEdge::kRhoTowardsZero) {
        std::printf(
            "WARNING: the likelihood has no maximum at a positive rho: it still rises as rho goes towards 0 "
            "- theta "
            "and rho are a point on the way there\n");
    } else if (fit.edge == FitEdge::kRhoTowardsInfinity) {
        std::printf(
            "WARNING: the likelihood has no maximum at a finite rho: it still rises as rho grows (nearly all "
            "genes "
            "are in single genomes) - theta and rho are a point on the way there\n");
    }
}

void print_core_warning(float core) {
    // Written as a negated comparison so that NaN returns here too, without a warning.
    if (!(core < -0.005f)) return;
    std::printf(
        "WARNING: the core size is negative: fewer genes are in all genomes than the fitted dispensable "
        "genes "
        "predict there\n");
}

void print_interval_rows(const BootstrapIntervals& intervals) {
    std::printf("quantity\testimate\tlower\tupper\n");
    for (const BootstrapInterval& row : intervals.rows)
        std::printf("%s\t%.4f\t%.4f\t%.4f\n", row.name.c_str(), row.estimate, row.lower, row.upper);
    if (intervals.failed > 0)
        std::printf("WARNING: %d of %d bootstrap data sets could not be fitted and are left out\n",
                    intervals.failed, intervals.replicates);
}

void print_intervals(const BootstrapIntervals& intervals, bool scaled) {
    std::printf("\n95 %% bootstrap intervals from %d data sets simulated on the given tree:\n",
                intervals.replicates);
    print_interval_rows(intervals);
    if (scaled) {
        std::printf(
            "NOTE: the time scale was estimated from the tree's branching times: the intervals of theta and "
            "rho include its error, and tree_height is the tree's height in coalescent units with the "
            "interval "
            "that error gives it (-b keeps a known time scale)\n\n");
    } else {
        std::printf("NOTE: the intervals hold for the tree's own time scale\n\n");
    }
}

void print_core_advice(CoreAdvice advice, float given, const char* what) {
    const double core = static_cast<double>(given);
    if (advice == CoreAdvice::kHigherFitsBetter)
        std::printf("Note: %s is set to %.0f a higher value would fit better.\n", what, core);
    if (advice == CoreAdvice::kLowerFitsBetter)
        std::printf("Note: %s is set to %.0f a lower value would fit better.\n", what, core);
}

long long progress_interval(int runs, int verbose) {
    long long g;
    if (runs >= 100) {
        // The cast truncates: 250 runs give 2.5 and so an interval of 2. From 100 runs on the
        // result is at least 1, which on_run needs because it divides by it.
        g = static_cast<long long>(static_cast<double>(static_cast<float>(runs)) / 100.0);
    } else if (runs >= 10) {
        g = 10;
    } else {
        g = 1;
    }
    // Widened before the addition, so the largest int does not overflow.
    if (verbose == 0) g = static_cast<long long>(runs) + 1;
    return g;
}

// Opening empties both files, so constructing the observer already discards earlier results. A
// file that cannot be opened leaves a null handle, which on_run and written_files test for.
SimulationFilesObserver::SimulationFilesObserver(const char* chis_path, const char* counts_path,
                                                 Display display, int runs, int verbose)
    : chis_(open_sim_file(chis_path)),
      counts_(open_sim_file(counts_path)),
      display_(display),
      interval_(progress_interval(runs, verbose)),
      quiet_(verbose == 0),
      label_(std::strcmp(chis_path, kBiasChisFile) == 0 ? "sampling-bias test" : "neutrality test") {}

void SimulationFilesObserver::on_start(int runs) {
    progress_ = std::make_unique<ProgressDisplay>(label_, runs, quiet_);
    if (display_ != Display::kRuler) return;
    std::printf("0%%|");
    for (int i = 0; i < 100; ++i) std::printf(".");
    // The second line starts with the same "0%|" as the ruler, so the dots printed later line up
    // under the ruler's dots.
    std::printf("|100%%\n0%%|");
}

// Destroying a std::thread that is still joinable terminates the program, so the writer is joined
// here even when an exception skipped the explicit finish(). After an earlier finish() there is no
// block or thread left to handle.
SimulationFilesObserver::~SimulationFilesObserver() { finish(); }

void SimulationFilesObserver::write_in_background() {
    background_ = true;
    writer_ = std::thread([this] { writer_loop(); });
}

// The blocks one after the other; after a failed one the rest are dropped unseen.
void SimulationFilesObserver::writer_loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // One condition variable serves both directions: blocks arriving or closing_ for this
        // thread, and free room for end_block. That is why the notifications use notify_all.
        queue_changed_.wait(lock, [this] { return closing_ || !queue_.empty(); });
        // An empty queue at this point means closing_ is set, so blocks queued before closing are
        // taken out before the thread ends.
        if (queue_.empty()) return;
        Block block = std::move(queue_.front());
        queue_.pop_front();
        queue_changed_.notify_all();
        // The disk write happens without the lock, so runs can go on queueing blocks meanwhile.
        lock.unlock();
        // After a failure blocks are still taken out of the queue, otherwise end_block could wait
        // forever for room.
        if (!block_failed_.load()) write_block(block);
        lock.lock();
    }
}

void SimulationFilesObserver::write_block(const Block& block) {
    std::fputs(block.warnings.c_str(), stdout);
    const SimFile* failed = write_sim_pieces(chis_.get(), counts_.get(), block.chis, block.counts);
    if (failed) {
        // The pointer refers to the path held by the SimFile, so it is valid only while this
        // observer lives. With a writer thread, read it after finish() has joined.
        failed_ = failed->path();
        block_failed_.store(true);
        return;
    }
    if (!block.mark.empty()) {
        std::fputs(block.mark.c_str(), stdout);
        // A dot has no newline after it, so without the flush it could stay in the buffer.
        std::fflush(stdout);
    }
}

// Ends the block of the runs kept so far, with the mark of run `index` when it has one: writes
// it, or queues it for the writer thread. At most a few blocks wait: a writer slower than the
// runs holds the runs back instead of filling memory.
void SimulationFilesObserver::end_block(bool mark, int index) {
    // With run numbers, run 20 gives the mark "20" on its own line; the ruler gives a dot whatever
    // the index.
    if (mark) pending_.mark = display_ == Display::kRuler ? "." : std::to_string(index) + "\n";
    if (!background_) {
        if (!block_failed_.load()) write_block(pending_);
    } else {
        std::unique_lock<std::mutex> lock(mutex_);
        // The queue never holds more than eight blocks; with the 65536-byte limit in on_run that
        // is roughly half a megabyte of file text, plus the overshoot of the last run in each.
        queue_changed_.wait(lock, [this] { return queue_.size() < 8; });
        queue_.push_back(std::move(pending_));
        queue_changed_.notify_all();
    }
    // A moved-from block has unspecified contents, so it is replaced by an empty one before the
    // next run is added.
    pending_ = Block();
}

void SimulationFilesObserver::finish() {
    if (progress_) progress_->finish();
    // The last runs seldom fill a block or fall on a mark, so they go out here as a block without
    // one.
    if (!pending_.chis.empty() || !pending_.counts.empty() || !pending_.warnings.empty()) end_block(false, 0);
    if (!background_) return;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex so that the writer cannot miss the change between testing its
        // condition and going to sleep.
        closing_ = true;
    }
    queue_changed_.notify_all();
    // Once joined, the writer no longer touches failed_, the files or their digests, so they can
    // be read without a lock.
    writer_.join();
    background_ = false;
}

bool SimulationFilesObserver::on_run(const SimulatedRun& run) {
    // With the writer thread, a failure shows up here some runs after the block that caused it.
    if (block_failed_.load()) return false;
    for (const Diagnostic& d : *run.diagnostics) pending_.warnings += d.text;
    if (chis_) append_sim_chi(&pending_.chis, run.chi);
    if (counts_) {
        // Text already formatted for the run is appended as it stands, which spares this thread
        // the formatting.
        if (run.counts_text) {
            pending_.counts += *run.counts_text;
        } else {
            const std::vector<float>& counts = *run.counts;
            append_sim_counts(&pending_.counts, counts.data(), static_cast<int>(counts.size()));
        }
    }
    // The ruler counts finished runs and the other display uses the index itself: with an interval
    // of 10, dots follow indexes 9 and 19, while numbers appear at 0, 10 and 20.
    const bool mark =
        display_ == Display::kRuler ? (run.index + 1) % interval_ == 0 : run.index % interval_ == 0;
    // The limit is on the text of both files together, and is tested after a whole run was added,
    // so a block never splits a run.
    if (mark || pending_.chis.size() + pending_.counts.size() >= 65536) end_block(mark, run.index);
    if (progress_) progress_->update(static_cast<long long>(run.index) + 1);
    // Without the writer thread a block that failed ends the test at the run that closed it.
    if (block_failed_.load()) return false;
    // On a stop signal the current run is already in pending_ or handed on, so finish() still
    // saves it.
    return stop_signal() == 0;
}

std::vector<RecordedFile> SimulationFilesObserver::written_files() {
    // The digests cover what was written, so the kept runs must reach the files before digest()
    // closes the hash.
    finish();
    std::vector<RecordedFile> files;
    for (FileHandle* f : {&chis_, &counts_}) {
        if (*f && !(*f)->failed()) files.push_back(RecordedFile{(*f)->path(), (*f)->digest()});
    }
    return files;
}

}  // namespace tavrigen

// driver/bias_printout.cpp -- prints the sampling-bias stage's figures.
#include "driver/bias_printout.h"

#include <cstdio>

#include "driver/print_spectrum.h"
#include "driver/run_output.h"

namespace tavrigen {

// Writes the sampling-bias figures to stdout, one function for each block of output. The functions
// take finished results and keep no state, so the blocks appear in the order in which the stage
// calls them. Floats are widened to double because printf's variadic arguments are passed that
// way.
void print_bias_time_scale(const BiasTimeScale& scale) {
    std::printf("Faktor is: %.2f\n", static_cast<double>(scale.time_factor));
    std::printf("Estimated Height is: %.2f\n", static_cast<double>(scale.estimated_height));
    std::printf("New tree height is now: %.2f\n", static_cast<double>(scale.final_height));
}

void print_bias_parameters(float theta, float rho) {
    std::printf("parameters under samplingbias:\ttheta = %f \t rho = %f\n\n\n", static_cast<double>(theta),
                static_cast<double>(rho));
}

void print_bias_chi_square(float chi, const Diagnostics& warnings, bool verbose) {
    // Warnings come out whatever verbose says, so a quiet run still shows them; only the value
    // depends on it.
    print_diagnostics(warnings);
    if (verbose) std::printf("\nSampling bias:\tChi^2:\t%.2f\n\n", static_cast<double>(chi));
}

void print_bias_spectra(const BiasSpectra& spectra, const std::vector<float>& gfs, float theta, float rho) {
    // print_spectrum gets bare pointers and this n, so expected and on_tree are taken to be as
    // long as gfs.
    const int n = static_cast<int>(gfs.size());
    std::printf("Estimated GFS with samplingbias:\n");
    print_spectrum(spectra.expected.data(), n, 1.0f, 1.0f);
    std::printf("Input GFS:\n");
    print_spectrum(gfs.data(), n, 1.0f, 1.0f);
    std::printf("Estimated GFS with samplingbias given the tree:\n");
    print_spectrum(spectra.on_tree.data(), n, theta, rho);
}

void print_bias_core(const SamplingBiasResult& result, float core) {
    // Returning here keeps both the core line and the negative-core warning from showing a figure
    // that is no estimate.
    if (rho_not_estimated(result)) {
        std::printf(
            "core size and rho under sampling bias are not estimated: the likelihood has no maximum at a "
            "positive rho\n");
        return;
    }
    std::printf("estimated core size under sampling bias = %.2f\n", static_cast<double>(core));
    // The core line is printed either way, but the warning is for a core that was estimated.
    if (result.estimated) print_core_warning(core);
}

void print_bias_intervals(const BootstrapIntervals& intervals) {
    std::printf(
        "\n95 %% bootstrap intervals under sampling bias from %d data sets simulated on random "
        "genealogies:\n",
        intervals.replicates);
    print_interval_rows(intervals);
    std::printf("\n");
}

void print_bias_not_comparable() {
    std::printf(
        "WARNING: the expected spectrum under sampling bias is not finite - the sampling-bias test is "
        "skipped and gives no verdict\n\n");
}

void print_bias_test_end(const SimulationTestResult& test) {
    std::printf("%s", test_status_message(test.status));
    // Pushes the message out at once, since stdout to a file or pipe is otherwise held in a
    // buffer.
    if (test.status == TestStatus::kStoppedUndrawable) std::fflush(stdout);
}

}  // namespace tavrigen

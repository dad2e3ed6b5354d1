// driver/neutral_printout.cpp -- prints the neutral stage's figures.
#include "driver/neutral_printout.h"

#include <cstdio>

#include "driver/print_spectrum.h"
#include "driver/run_output.h"

namespace tavrigen {

// Writes the neutral stage's figures to stdout, from the opening lines of the fit to the end of
// the neutrality test. Each function formats results that are already computed and keeps no state,
// so the calling stage alone sets the order of the blocks.
void print_fit_start() {
    std::printf("Estimating theta and rho...this may take some time\n");
    std::printf("Initializing the tree structure...\n");
    std::printf("done.\nTesting to computing probabilities along the tree...\n");
    std::printf("done.\nEstimation of theta and rho...\n");
}

void print_neutral_parameters(float theta, float rho) {
    std::printf("parameters for neutral evolution:\t theta = %f \t rho = %f\n\n\n",
                static_cast<double>(theta), static_cast<double>(rho));
}

void print_neutral_spectra(const NeutralSpectra& spectra, const std::vector<float>& gfs, float theta,
                           float rho) {
    // The length of gfs serves all three spectra, so expected and on_tree are taken to hold as
    // many classes.
    const int n = static_cast<int>(gfs.size());
    std::printf("Estimated GFS:\n");
    print_spectrum(spectra.expected.data(), n, 1.0f, 1.0f);
    std::printf("Input GFS:\n");
    print_spectrum(gfs.data(), n, 1.0f, 1.0f);
    std::printf("Estimated GFS given the tree:\n");
    print_spectrum(spectra.on_tree.data(), n, theta, rho);
}

void print_fitted_core(const NeutralResult& result) {
    // Without a maximum at a positive rho the core means nothing, so neither its value nor its
    // warning is printed.
    if (rho_not_estimated(result)) {
        std::printf("core size and rho are not estimated: the likelihood has no maximum at a positive rho\n");
        return;
    }
    std::printf("estimated core size = %.2f\n", static_cast<double>(result.core));
    if (result.estimated) print_core_warning(result.core);
}

void print_chi_square(float chi, const Diagnostics& warnings, bool verbose) {
    // Not tied to verbose: a quiet run still gets the warnings.
    print_diagnostics(warnings);
    if (verbose) std::printf("\n\nChi^2:\t%.2f\n\n", static_cast<double>(chi));
}

void print_neutrality_test_end(const SimulationTestResult& test) {
    std::printf("%s", test_status_message(test.status));
    if (test.status == TestStatus::kStoppedUndrawable) std::fflush(stdout);
    // Only a completed test closes the progress line with 100 %; a stopped one has just its status
    // message. The flush shows the line before the work that follows.
    if (test.status == TestStatus::kCompleted) {
        std::printf("|100%%\n");
        std::fflush(stdout);
    }
}

}  // namespace tavrigen

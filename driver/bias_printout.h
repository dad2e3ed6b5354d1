// driver/bias_printout.h -- how the sampling-bias stage shows what it computed: the rescaled time
// scale, the parameters, the chi-square, the spectra, the core, the -B intervals and the end of
// the sampling-bias test.
#pragma once

#include <vector>

#include "analysis/bias_model.h"
#include "driver/stages.h"
#include "estimation/bootstrap.h"
#include "simulation/simulation_run.h"
#include "tavrigen/diagnostics.h"
#include "tree/preparation.h"

namespace tavrigen {

// -v: the factor of the rescaling and the heights before and after it.
void print_bias_time_scale(const BiasTimeScale& scale);

// The parameters under sampling bias.
void print_bias_parameters(float theta, float rho);

// The chi-square's warnings and, with -v, its value.
void print_bias_chi_square(float chi, const Diagnostics& warnings, bool verbose);

// -v: the expectation under sampling bias, the input spectrum and the biased spectrum given the
// tree.
void print_bias_spectra(const BiasSpectra& spectra, const std::vector<float>& gfs, float theta, float rho);

// The core under bias of the result (its rates set), with the warning of a negative one, or why it
// is no estimate.
void print_bias_core(const SamplingBiasResult& result, float core);

// The -B block of the fit under sampling bias.
void print_bias_intervals(const BootstrapIntervals& intervals);

// Why the test is skipped above the enumeration's range when the expectation is not finite.
void print_bias_not_comparable();

// How the sampling-bias test's runs ended, up to the verdict.
void print_bias_test_end(const SimulationTestResult& test);

}  // namespace tavrigen

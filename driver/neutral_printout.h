// driver/neutral_printout.h -- how the neutral stage shows what it computed: the fit's opening
// lines, the parameters, the spectra, the core, the chi-square and the end of the neutrality
// test.
#pragma once

#include <vector>

#include "analysis/neutral_model.h"
#include "driver/stages.h"
#include "simulation/simulation_run.h"

namespace tavrigen {

// The lines before the fit's own.
void print_fit_start();

// The fitted or given theta and rho.
void print_neutral_parameters(float theta, float rho);

// -v: the coalescent expectation, the input spectrum and the spectrum given the tree.
void print_neutral_spectra(const NeutralSpectra& spectra, const std::vector<float>& gfs, float theta,
                           float rho);

// The fitted core (of a result whose core came from the data), or why it is no estimate, with
// the warning of a negative one.
void print_fitted_core(const NeutralResult& result);

// The chi-square's warnings and, with -v, its value.
void print_chi_square(float chi, const Diagnostics& warnings, bool verbose);

// How the neutrality test's runs ended, up to the verdict.
void print_neutrality_test_end(const SimulationTestResult& test);

}  // namespace tavrigen

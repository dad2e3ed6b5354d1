// plot/fit_curves.h -- the inputs of a run read and prepared as tavrigen prepares them, and the
// spectra of the figure, all through tavrigen's library.
#pragma once

#include <string>
#include <vector>

#include "plot/run_results.h"
#include "tavrigen/diagnostics.h"
#include "tree/tree.h"

namespace tavrigen {

// The run's inputs as the plot needs them: the spectrum and the prepared tree.
struct PlotInputs {
    int n = 0;
    std::vector<float> gfs;  // class k at k-1
    Tree tree;               // rooted at leaf 0, scaled unless no_scale
};

// Reads "TREEFILE GFSFILE N" and prepares the tree (not scaled with no_scale) as tavrigen does.
// Returns 0, or -1 when either step failed. *transcript receives the lines tavrigen itself would
// print with -d up to that point (the file names, warnings and errors); the caller shows it on
// failure and picks the warnings from it otherwise.
int load_run_inputs(const char* tree_file, const char* gfs_file, const char* n_text, bool no_scale,
                    PlotInputs* inputs, std::string* transcript);

// The lines of `text` that hold "WARNING" or "ERROR", each with its line end.
std::string warning_lines(const std::string& text);

// Classes 1..n at index k-1, absolute numbers of gene families.
struct FitCurves {
    std::vector<float> observed;    // the input spectrum (class n holds the core)
    std::vector<float> coalescent;  // coalescent expectation, core added to class n
    std::vector<float> tree;        // expectation given the tree, core added to class n
    float chi = 0.0f;               // the run's chi-square: input against the coalescent expectation
    Diagnostics diagnostics;        // the chi-square's warnings, as tavrigen prints them
};

// The coalescent expectation is expected_spectrum with core 0 and the tree one tree_spectrum
// times theta/rho (per class, (theta * TG) / rho in float, as the run prints it); chi is
// chi_square of the input against the former before the core is added (it leaves class n out
// anyway). Then core is added to class n of both expectations, in float. theta or rho 0 give
// infinite or not-a-number entries, which the figure leaves out.
void comp_fit_curves(const PlotInputs& inputs, const RunParameters& params, FitCurves* out);

// The expectation under sampling bias, classes 1..n at index k-1 in absolute numbers, and the
// chi-square of the sampling-bias test.
struct BiasCurve {
    std::vector<float> expected;  // sampling_bias_expectation with the bias core in class n
    float chi = 0.0f;             // the run's: input against the expectation with core 0
    Diagnostics diagnostics;      // the chi-square's warnings
};

// As the run's sampling-bias stage computes them: the biased coalescent expectation needs only
// n and the bias parameters (not the tree the stage rescales). chi is chi_square of the input
// against sampling_bias_expectation(n, theta, rho, 0); the curve is the same expectation with
// the bias core.
void comp_bias_curve(const PlotInputs& inputs, const SamplingBiasParameters& params, BiasCurve* out);

}  // namespace tavrigen

// plot/fit_curves.h -- the inputs of a run read and prepared as tavrigen
// prepares them, and the three spectra of the figure computed with
// tavrigen's own functions.
#pragma once

#include <string>
#include <vector>

#include "driver/stages.h"
#include "plot/run_results.h"

// Runs tavrigen's read_inputs and prepare_tree on "TREEFILE GFSFILE N" (plus
// -b when no_scale) with standard output sent to a temporary file, so that
// their progress lines stay out of the plot's output. Returns 0, or -1 when
// either failed. *captured receives everything they printed; the caller
// shows it on failure (their ERROR lines) and picks the warnings from it
// otherwise. Leaves the tree rooted at leaf 0 and scaled unless no_scale.
int load_run_inputs(const char* tree_file, const char* gfs_file, const char* n_text, bool no_scale,
                    RunInputs* inputs, PreparedTree* tree, std::string* captured);

// The lines of `text` that hold "WARNING" or "ERROR", each with its line end.
std::string warning_lines(const std::string& text);

// Classes 1..n at index k-1, absolute numbers of gene families.
struct FitCurves {
    std::vector<float> observed;    // the input spectrum (class n holds the core)
    std::vector<float> coalescent;  // coalescent expectation, core added to class n
    std::vector<float> tree;        // expectation given the tree, core added to class n
    float chi = 0.0f;               // the run's chi-square: input against the coalescent expectation
};

// The coalescent expectation is expected_spectrum with core 0 and the tree one
// tree_spectrum times theta/rho (per class, (theta * TG) / rho in float, as
// the run prints it); chi is chi_square of the input against the former
// before the core is added (it leaves class n out anyway). Then core is added
// to class n of both expectations, in float. The tree must be as
// load_run_inputs left it; it is left rooted at leaf 0. theta or rho 0 give
// infinite or not-a-number entries, which the figure leaves out.
void comp_fit_curves(const RunInputs& inputs, PreparedTree* tree, const RunParameters& params,
                     FitCurves* out);

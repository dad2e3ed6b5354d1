// driver/given_tree_tests.h -- the tests given the tree (-G, -k 2) as the run prints them: the
// goodness of fit of one class of genes, and the fit of two classes with the test of one
// against two (analysis/given_tree.h computes them).
#pragma once

#include "analysis/given_tree.h"
#include "driver/inputs.h"
#include "estimation/fit.h"

namespace tavrigen {

// With -G or -k 2 after a fit of theta and rho (fitted true) to data: the one-class maximum
// refined in double from rho, the goodness-of-fit test with -G N (N > 0), the two-class fit and
// its likelihood-ratio test with -k 2; each printed, its one-line summary first, a two-class fit
// that cannot be read as two classes with its WARNING. Replicates draw from streams of their own
// (bootstrap_stream_seed of the run's seed), so the run's other draws stay those of a run without
// these options, and run on the threads of -j with the same results for every count. All fits
// read one table of the tree's spectra.
void run_given_tree_tests(const RunInputs& in, const FitData& data, bool fitted, float rho,
                          GivenTreeTests* tests);

}  // namespace tavrigen

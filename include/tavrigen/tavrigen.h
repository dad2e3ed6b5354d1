// include/tavrigen/tavrigen.h -- the analysis library in one include: what a program needs to
// read a tree and a spectrum, fit the model, derive the figures and run the simulation tests.
//
// Stable: the declarations of the headers below that are not marked "for the tests" (the steps
// of a calculation that the tests check one by one may change with the calculation). The
// library prints nothing and holds no global state: warnings come back as Diagnostics, progress
// through a ProgressCallback or a RunObserver, randomness from the Random object the caller
// passes. A const Tree may be shared by threads; every calculation takes its own workspace.
// A program calls report_gsl_errors_as_values() (tavrigen/gsl_errors.h) once, first thing:
// the library takes GSL's errors as values and never changes GSL's handler itself.
//
//   io/input_files.h           read_input_files: the tree text, N and the spectrum
//   tree/newick.h              parse_tree: the tree text as a Tree, or where it breaks
//   tree/preparation.h         prepare_tree: unrooted, rooted at leaf 0, on the coalescent scale
//   spectrum/tree_conditional.h  tree_spectrum: the expected spectrum given the tree
//   spectrum/subset_enumeration.h  subset_enumeration_spectrum: the same by enumeration (small n)
//   spectrum/pair_difference.h  pair_difference_on_tree
//   theory/expected_spectrum.h  expected_spectrum: the coalescent expectation
//   theory/sampling_bias.h     sampling_bias_expectation
//   theory/pangenome.h         pangenome_size, genes_in_at_most, persistent_pangenome_size
//   estimation/fit.h           fit_on_tree, fit_sampling_bias
//   simulation/neutral_simulation.h  neutrality_simulation_test
//   simulation/biased_simulation.h   sampling_bias_simulation_test
//   simulation/random.h        Random
//   tavrigen/files.h           the names of the files the programs exchange, and the limits
#pragma once

#include "estimation/fit.h"
#include "io/input_files.h"
#include "simulation/biased_simulation.h"
#include "simulation/chisquare.h"
#include "simulation/neutral_simulation.h"
#include "simulation/random.h"
#include "spectrum/pair_difference.h"
#include "spectrum/subset_enumeration.h"
#include "spectrum/tree_conditional.h"
#include "tavrigen/diagnostics.h"
#include "tavrigen/files.h"
#include "tavrigen/gsl_errors.h"
#include "tavrigen/progress.h"
#include "theory/expected_spectrum.h"
#include "theory/pangenome.h"
#include "theory/sampling_bias.h"
#include "tree/newick.h"
#include "tree/preparation.h"
#include "tree/tree.h"

// include/tavrigen/tavrigen.h -- the analysis library in one include: what a program needs to
// read a tree and a spectrum, fit the model as tavrigen fits it, derive the report's figures and
// run the tests.
//
// Stable: every declaration of the headers below. The library prints nothing and holds no global
// state: warnings come back as Diagnostics, progress through a ProgressCallback, randomness from
// the RandomSource the caller names. A program calls report_gsl_errors_as_values() once, first
// thing: the library takes GSL's errors as values and never changes GSL's handler itself.
//
//   tavrigen/analysis.h        read_sample, make_sample: the inputs, the tree prepared;
//                              estimate_rates (the fit with its search), given_rates; bootstrap,
//                              neutrality_test, given_tree_tests; report
//   tavrigen/report_figures.h  report_figures, two_class_figures: the report's figures
//   tavrigen/diagnostics.h     Diagnostic: a warning as the program prints it
//   tavrigen/progress.h        ProgressEvent, ProgressCallback
//   tavrigen/files.h           the names of the files the programs exchange, and the limits
//   tavrigen/gsl_errors.h      report_gsl_errors_as_values
#pragma once

#include "tavrigen/analysis.h"
#include "tavrigen/api.h"
#include "tavrigen/diagnostics.h"
#include "tavrigen/files.h"
#include "tavrigen/gsl_errors.h"
#include "tavrigen/progress.h"
#include "tavrigen/report_figures.h"

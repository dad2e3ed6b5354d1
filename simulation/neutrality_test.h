// simulation/neutrality_test.h -- the simulation test of neutral evolution
// on random coalescent trees, with its files and progress display.
#pragma once

#include "simulation/chisquare.h"

// The spectrum shape (per unit of theta/rho) of one fresh random tree.
void random_tree_spectrum(float* out, int n, float rho);

// Runs `runs` simulations and returns the share whose chi-square exceeds
// chi_obs. Writes the statistics to path and the counts to "sims/GFS.sim",
// flushed after every run; a file that cannot be opened is reported and
// skipped. When theta/rho is not finite the test is skipped and NaN returned.
// SIGINT or SIGTERM during the runs ends the test after the run in progress
// is written: it returns NaN with stop_signal() set, the progress line left
// open (see sim_files.h).
float neutrality_simulation_test(int n, float theta, float rho, int runs, const char* path, float chi_obs,
                                     int verbose);

// Runs between two progress marks of either test: runs/100 (runs taken as
// float) from 100 runs on, 10 for 10..99 runs, 1 below; runs + 1 (no mark
// at all) when verbose is 0.
long long progress_interval(int runs, int verbose);

// False, after its warning line, when the Poisson draws of a test could not
// be made: theta/rho in float is infinite ("WARNING: expected gene counts are
// not finite - the simulation test is skipped"), or n * theta/rho exceeds
// kLargestDrawableMean ("WARNING: expected gene counts are too large to draw
// - the simulation test is skipped"). The draw never returns in either case.
bool expected_counts_drawable(int n, float theta, float rho);

// Ends a test whose run met a class mean too large to draw (a negative loss
// rate can make the tree's spectrum grow without bound): the finished runs
// stay in the files, the progress display is left open, and the line
// "WARNING: expected gene counts are too large to draw - the simulation test
// is stopped" follows on a line of its own. Returns the p-value, NaN.
float stop_undrawable_test();

// simulation/samplingbias_test.h -- the simulation test of neutral evolution
// with sampling bias: leaf branches lengthened, spectrum by enumeration.
#pragma once

// As neutrality_simulation_test, with "sims/GFS_samplingbias.sim" for the
// counts and the run index as progress line. Every run draws a fresh tree,
// lengthens its leaf branches by the time 10000 lineages need to merge down
// to n, takes its spectrum by enumeration and compares Poisson counts with
// the sampling-bias spectrum (computed once). No ruler; the line "<i>" after
// run i whenever i is a multiple of the progress interval (the first after
// run 0). Cost grows as 2^n per run. Stops on SIGINT or SIGTERM as
// neutrality_simulation_test does.
float sampling_bias_simulation_test(int n, float theta, float rho, int runs, const char* path,
                                                  float chi_obs, int verbose);

// simulation/samplingbias_test.h -- the simulation test of neutral evolution
// with sampling bias: leaf branches lengthened, spectrum by enumeration.
#pragma once

// As compquality_without_estimating, with "sims/GFS_samplingbias.sim" for the
// counts and the run index as progress line.
float compquality_without_estimating_samplingbias(int n, float theta, float rho, int runs, const char* path,
                                                  float chi_obs, int verbose);

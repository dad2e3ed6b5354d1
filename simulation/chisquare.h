// simulation/chisquare.h -- chi-square statistics over the non-core classes
// and Poisson gene counts around an expected spectrum.
#pragma once

#include <vector>

#include "simulation/random.h"
#include "tavrigen/diagnostics.h"

namespace tavrigen {

// Pearson's statistic over classes 1..n-1; adds the warning
// "WARNING: zero in denominator at j = <j> " (with its line end) for a zero expectation.
float chi_square(const float* obs, const float* exp, int n, Diagnostics* diagnostics = nullptr);

// The same against the expectation rescaled to the observed number of
// non-core genes (each class truncated to an integer). Adds "WARNING:
// number of genes is zero" (no line break) when that number is 0.
// scratch, when given, holds the rescaled expectation, so that repeated calls allocate nothing.
float chi_square_rescaled(const float* obs, const float* exp, int n, Diagnostics* diagnostics = nullptr,
                          std::vector<float>* scratch = nullptr);

// Largest mean of one class that the Poisson draw handles: beyond some 4.9e9
// the generator's internal counts overflow and it never returns.
constexpr double kLargestDrawableMean = 4.0e9;

// out[i] = Poisson draw with mean shape[i] * theta / rho, class 1 first.
// Returns false, without drawing it or any later class, at the first class
// whose mean exceeds kLargestDrawableMean (an infinite one included).
bool draw_gene_counts(int n, const float* shape, float* out, float theta, float rho, Random& random);

}  // namespace tavrigen

// estimation/extended_likelihood.h -- the Poisson likelihood in long double, for the points where
// the single-precision one is not finite, over the long double spectrum of
// spectrum/extended_spectrum.h.
#pragma once

#include "spectrum/extended_spectrum.h"

namespace tavrigen {

// Negative Poisson log-likelihood without the constant ln(obs!), over the first count classes,
// means mean[i]: a class with no genes adds its mean, one with genes mean - obs ln(mean)
// (+infinity for a mean of 0).
long double neg_log_likelihood_extended(const float* obs, const long double* mean, int count);

}  // namespace tavrigen

// estimation/extended_likelihood.cpp -- the Poisson likelihood in long double.
#include "estimation/extended_likelihood.h"

#include <cmath>

namespace tavrigen {

long double neg_log_likelihood_extended(const float* obs, const long double* mean, int count) {
    long double sum = 0.0L;
    for (int i = 0; i < count; ++i) {
        const long double x = static_cast<long double>(obs[i]);
        sum += x == 0.0L ? mean[i] : mean[i] - x * std::log(mean[i]);
    }
    return sum;
}

}  // namespace tavrigen

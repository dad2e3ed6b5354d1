// simulation/chisquare.cpp -- chi-square statistics over the non-core classes
// and Poisson gene counts drawn from the shared generator.
#include "simulation/chisquare.h"

#include <cmath>
#include <string>
#include <vector>

namespace tavrigen {

float chi_square(const float* obs, const float* exp, int n, Diagnostics* diagnostics) {
    float s = 0.0f;
    // The core class (index n-1) never enters the statistic.
    for (int j = 0; j <= n - 2; ++j) {
        if (exp[j] == 0.0f)
            add_warning(diagnostics, "WARNING: zero in denominator at j = " + std::to_string(j) + " \n");
        const float d = obs[j] - exp[j];
        const double term = std::pow(static_cast<double>(d), 2.0) / static_cast<double>(exp[j]);
        s = static_cast<float>(static_cast<double>(s) + term);
    }
    return s;
}

float chi_square_rescaled(const float* obs, const float* exp, int n, Diagnostics* diagnostics,
                          std::vector<float>* scratch) {
    // Each class count is truncated before it is added: (1.9, 0.9) counts 1 gene.
    // The sum is kept in double, exact for whole numbers up to 2^53: a class
    // may hold more genes than an int counts (up to the 4e9 a draw allows).
    double N = 0.0;
    for (int j = 0; j <= n - 2; ++j) N = N + std::trunc(static_cast<double>(obs[j]));
    if (N == 0.0) add_warning(diagnostics, "WARNING: number of genes is zero");
    float E = 0.0f;
    for (int j = 0; j <= n - 2; ++j) E = E + exp[j];
    std::vector<float> own;
    std::vector<float>& R = scratch ? *scratch : own;
    R.resize(n > 1 ? static_cast<size_t>(n - 1) : 0);
    for (int j = 0; j <= n - 2; ++j) R[static_cast<size_t>(j)] = (static_cast<float>(N) * exp[j]) / E;
    return chi_square(obs, R.data(), n, diagnostics);
}

bool draw_gene_counts(int n, const float* shape, float* out, float theta, float rho, Random& random) {
    for (int i = 0; i < n; ++i) {
        const float mean = (shape[i] * theta) / rho;
        if (static_cast<double>(mean) > kLargestDrawableMean) return false;
        const unsigned int k = random.poisson(static_cast<double>(mean));
        out[i] = static_cast<float>(k);
    }
    return true;
}

}  // namespace tavrigen

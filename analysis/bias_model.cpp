// analysis/bias_model.cpp -- the figures of the model with sampling bias for its stage.
#include "analysis/bias_model.h"

#include <cmath>

#include "simulation/biased_simulation.h"
#include "theory/sampling_bias.h"

namespace tavrigen {

// Rescales the neutral rates by the ratio of two tree heights, forms the spectra under sampling
// bias and decides whether their test has finite values to compare.
BiasRates rates_under_bias(float theta, float rho, float H1, float H2) {
    BiasRates rates;
    // The product with the height stays the same: rho 2 at H1 = 3 becomes 4 at H2 = 1.5.
    rates.rho = (rho * H1) / H2;
    rates.theta = (theta * H1) / H2;
    return rates;
}

BiasSpectra bias_spectra(const Tree& tree, int n, float theta, float rho) {
    BiasSpectra spectra;
    spectra.expected = sampling_bias_expectation(n, theta, rho, 0.0f);
    spectra.on_tree.assign(static_cast<size_t>(n), 0.0f);
    BiasSpectrumWorkspace ws;
    sampling_bias_tree_spectrum(tree, rho, ws, spectra.on_tree.data());
    return spectra;
}

bool bias_test_comparable(int n, float chi, const std::vector<float>& expected) {
    bool finite = std::isfinite(chi);
    for (float v : expected) finite = finite && std::isfinite(v);
    return n <= kBiasSubsetEnumerationUpTo || finite;
}

}  // namespace tavrigen

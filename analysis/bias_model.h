// analysis/bias_model.h -- the figures of the model with sampling bias in the order the
// sampling-bias stage takes them: the neutral rates on the rescaled tree's time scale, the
// biased spectra and whether the test has something to compare. Nothing here prints.
#pragma once

#include <vector>

#include "tree/tree.h"

namespace tavrigen {

// The neutral rates on the time scale of the tree rescaled for sampling bias: times H1 (the
// neutral height estimate) over H2 (the one under bias).
struct BiasRates {
    float theta = 0.0f;
    float rho = 0.0f;
};
[[nodiscard]] BiasRates rates_under_bias(float theta, float rho, float H1, float H2);

// The spectra under sampling bias of rates theta and rho for n genomes: the expectation of n
// genomes taken from kBiasPopulation lineages (core 0) and the spectrum given the (rescaled) tree
// per unit of theta/rho.
struct BiasSpectra {
    std::vector<float> expected;
    std::vector<float> on_tree;
};
[[nodiscard]] BiasSpectra bias_spectra(const Tree& tree, int n, float theta, float rho);

// Whether the sampling-bias test has an observed value to compare: always up to
// kBiasSubsetEnumerationUpTo genomes (the test then says itself why it does not run), above only
// where the chi-square and the expectation are finite.
[[nodiscard]] bool bias_test_comparable(int n, float chi, const std::vector<float>& expected);

}  // namespace tavrigen

// spectrum/pair_difference.cpp -- the expected number of gene families in
// which two genomes of the tree differ, averaged over all pairs.
#include "spectrum/pair_difference.h"

#include <cmath>
#include <cstdint>

#include "tree/node.h"
#include "tree/rooting.h"

float pair_difference_on_tree(Node* pool, int count, float theta, float rho) {
    float s = 0.0f;
    long long c = 0;  // n(n-1)/2 pairs overflow an int from n = 65537 on
    for (int i = 0; i + 1 < count; ++i) {
        // Rooted at genome i, dist of genome j is the path length between them.
        root_subtree(&pool[i], nullptr);
        for (int j = i + 1; j < count; ++j) {
            ++c;
            // Each genome carries theta/rho families; one of them is missing
            // from the other genome with probability 1 - exp(-rho d / 2).
            const double twothetaoverrho = (2.0 * static_cast<double>(theta)) / static_cast<double>(rho);
            const double exponent = static_cast<double>(pool[j].dist) * ((-static_cast<double>(rho)) / 2.0);
            s = static_cast<float>(twothetaoverrho * (1.0 - std::exp(exponent)) + static_cast<double>(s));
        }
    }
    // No pair (fewer than two genomes): 0/0, not a number.
    return s / static_cast<float>(c);
}

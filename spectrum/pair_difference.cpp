// spectrum/pair_difference.cpp -- the expected number of gene families in which two genomes of
// the tree differ, averaged over all pairs.
#include "spectrum/pair_difference.h"

#include <cmath>
#include <cstdint>

#include "tree/leaf_distances.h"

namespace tavrigen {

float pair_difference_on_tree(const Tree& tree, float theta, float rho) {
    const int count = tree.leaves();
    float s = 0.0f;
    long long c = 0;  // n(n-1)/2 pairs overflow an int from n = 65537 on
    if (count < 2) return s / static_cast<float>(c);
    // Each genome carries theta/rho families; one of them is missing from the other genome
    // with probability 1 - exp(-rho d / 2).
    auto add_pair = [&](float d) {
        ++c;
        const double twothetaoverrho = (2.0 * static_cast<double>(theta)) / static_cast<double>(rho);
        const double exponent = static_cast<double>(d) * ((-static_cast<double>(rho)) / 2.0);
        s = static_cast<float>(twothetaoverrho * (1.0 - std::exp(exponent)) + static_cast<double>(s));
    };
    // Rooted at genome i, dist of genome j is the path length between them: on the flat copy
    // of the tree when it allows, else on a copy of the records.
    LeafDistances flat(tree);
    if (flat.usable()) {
        const int lanes = LeafDistances::kLanes;
        for (int first = 0; first + 1 < count; first += lanes) {
            const int group = count - 1 - first < lanes ? count - 1 - first : lanes;
            flat.root_at_leaves(first, group);
            for (int l = 0; l < group; ++l)
                for (int j = first + l + 1; j < count; ++j) add_pair(flat.distance(l, j));
        }
        return s / static_cast<float>(c);
    }
    Tree work(tree);
    for (int i = 0; i + 1 < count; ++i) {
        work.root_at(i);
        for (int j = i + 1; j < count; ++j) add_pair(work[j].dist);
    }
    return s / static_cast<float>(c);
}

}  // namespace tavrigen

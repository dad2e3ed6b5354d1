// tree/preparation.h -- turns the tree as read into the tree every calculation uses: unrooted,
// rooted at leaf 0 and brought to the coalescent time scale.
#pragma once

#include <vector>

#include "tavrigen/diagnostics.h"
#include "tree/tree.h"

namespace tavrigen {

// The figures of a preparation, in the order they arise.
struct TreePreparation {
    Diagnostics diagnostics;      // warnings of the walks over the tree, in order
    float height_as_read = 0.0f;  // half the largest leaf depth, rooted at leaf 0
    bool scaled = false;
    double scale_factor = 0.0;      // 2 E(n) / largest leaf depth: to the expected height E(n)
    float height_expected = 0.0f;   // the height after that scaling
    float time_factor = 0.0f;       // the branching-time estimate of the real time scale
    float estimated_height = 0.0f;  // H1: the real height (the height as read without scaling)
    float final_height = 0.0f;      // the height the calculations see
};

// The tree as parse_tree leaves it (rooted at its built root): the built root is taken out, the
// tree rooted at leaf 0 and, with scale, multiplied so that its height is the expected height
// of a coalescent tree of n leaves and then by the factor estimated from its branching times
// (time_scale_factor, type 0). Leaves the tree rooted at leaf 0.
[[nodiscard]] TreePreparation prepare_tree(Tree& tree, bool scale);

// The time scale for the sampling-bias model: the branching-time factor with the first interval
// reaching back to the population (time_scale_factor, type 1), applied to the prepared tree.
struct BiasTimeScale {
    float time_factor = 0.0f;       // F2
    float estimated_height = 0.0f;  // H2: the height before scaling times F2
    float final_height = 0.0f;      // the height after scaling
};

// Scales the prepared tree (rooted at leaf 0) by the sampling-bias factor; leaves it rooted at
// leaf 0.
[[nodiscard]] BiasTimeScale rescale_for_sampling_bias(Tree& tree);

}  // namespace tavrigen

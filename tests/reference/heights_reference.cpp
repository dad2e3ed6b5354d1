// tests/reference/heights_reference.cpp -- the branching-time estimate with
// one nearest_leaf_distance call per inner node; the largest leaf depth leaf by leaf.
#include "reference/heights_reference.h"

#include <cstdlib>

#include "tree/heights.h"
#include "tree/tree.h"

namespace reference {

using namespace tavrigen;

// Takes the largest leaf depth leaf by leaf, and uses half of it as the root height in a time
// scale estimate. That estimate sorts the node heights in the caller's buffer of n - 1 floats,
// turns them into intervals and sums these with pair weights.
float max_leaf_depth(Node* pool, int count) {
    float m = 0.0f;
    for (int i = 0; i < count; i++) {
        float d = depth_of_node(&pool[i], 0.0f);
        if (d >= m) m = d;
    }
    return m;
}

float time_scale_factor(Node* pool, int n, float* buffer, int type) {
    if (n < 2) return 1.0f;
    root_subtree(pool, nullptr);
    for (int j = 0; j <= n - 3; j++) buffer[j] = nearest_leaf_distance(pool, &pool[n + j], n);
    buffer[n - 2] = reference::max_leaf_depth(pool, n) / 2.0f;
    std::qsort(buffer, static_cast<size_t>(n - 1), sizeof(float), compare_floats);
    // Runs downwards so that buffer[i - 1] is still a height when subtracted: sorted heights 0.2
    // and 0.5 become intervals 0.2 and 0.3.
    for (int i = n - 2; i >= 1; i--) buffer[i] = buffer[i] - buffer[i - 1];

    float s0 = 0.0f;
    for (int j = 0; j <= n - 2; j++) {
        float k = static_cast<float>(n - j);
        // Pairs among k lineages: for n = 3 those intervals weigh 3 and 1, so s0 = 0.9 and f0 = 2
        // / 0.9, about 2.22.
        float w = static_cast<float>((static_cast<double>(k) - 1.0) * static_cast<double>(k) / 2.0);
        s0 = buffer[j] * w + s0;
    }
    float f0 = static_cast<float>(1.0 / (static_cast<double>(s0) / (static_cast<double>(n) - 1.0)));

    float s1 = 0.0f;
    for (int j = 1; j <= n - 2; j++) {
        float k = static_cast<float>(n - j);
        float w = static_cast<float>((static_cast<double>(k) - 1.0) * static_cast<double>(k) / 2.0);
        s1 = buffer[j] * w + s1;
    }
    float d = expected_tree_height(10000) - expected_tree_height(n - 1);
    // The first interval, skipped by the loop above, is weighted by 1 / d instead of its pair
    // count.
    s1 = static_cast<float>(static_cast<double>(buffer[0]) * (1.0 / static_cast<double>(d)) +
                            static_cast<double>(s1));
    float f1 = static_cast<float>(1.0 / (static_cast<double>(s1) / (static_cast<double>(n) - 1.0)));
    return type == 0 ? f0 : f1;
}

}  // namespace reference

// tree/heights.cpp -- tree heights, scaling, and the branching-time estimate
// of the tree's real time scale.
#include "tree/heights.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "tree/leaf_distances.h"
#include "tree/tree.h"

namespace tavrigen {

float depth_of_node(Node* node, float start, Diagnostics* diagnostics) {
    float x = start;
    while (node->parent) {
        int s = 0;
        while (s < 3 && node->relative[s] != node->parent) s++;
        if (s < 3)
            x = node->length[s] + x;
        else
            add_warning(diagnostics, "WARNING: parent is not a neighbor\n");
        node = node->parent;
    }
    return x;
}

namespace {

// max_leaf_depth in one pass over the parent links, when every branch on them is finite and
// every parent sits in a slot (false otherwise, and then nothing is set). A depth is summed
// from the leaf upward, x = length + x, so the depth at a node of the leaves below it is
// fl(length + their depth at the child); rounding is monotone, so the largest of these is
// fl(length + the largest depth at the child), and one value per node carries every leaf
// below it. With finite lengths no sum is NaN and none is -0 (each starts from +0): the
// largest value does not depend on the order in which the leaves come, and it is that of
// depth_of_node leaf by leaf, bit for bit.
bool linear_max_leaf_depth(Node* pool, int count, float* result) {
    const long records = 2L * count - 1;
    std::vector<int> hops(static_cast<size_t>(records), -1);
    std::vector<int> path;
    int deepest = 0;
    for (int i = 0; i < count; i++) {
        // Up to the root or to a node already counted, then the hop counts back down.
        path.clear();
        Node* v = &pool[i];
        while (hops[static_cast<size_t>(v - pool)] < 0) {
            path.push_back(static_cast<int>(v - pool));
            if (!v->parent) break;
            const long p = v->parent - pool;
            if (p < 0 || p >= records || static_cast<long>(path.size()) > records) return false;
            v = v->parent;
        }
        for (size_t k = path.size(); k-- > 0;) {
            Node& u = pool[path[k]];
            const size_t ui = static_cast<size_t>(path[k]);
            if (!u.parent) {
                hops[ui] = 0;
                continue;
            }
            int s = 0;
            while (s < 3 && u.relative[s] != u.parent) s++;
            if (s == 3 || !std::isfinite(u.length[s])) return false;
            hops[ui] = hops[static_cast<size_t>(u.parent - pool)] + 1;
            if (hops[ui] > deepest) deepest = hops[ui];
        }
    }
    // The nodes reached, deepest first (counting sort by hops): a node's value is complete
    // before it goes to its parent.
    std::vector<int> start(static_cast<size_t>(deepest) + 2, 0);
    for (long r = 0; r < records; r++)
        if (hops[static_cast<size_t>(r)] >= 0)
            start[static_cast<size_t>(deepest - hops[static_cast<size_t>(r)]) + 1]++;
    for (size_t h = 1; h < start.size(); h++) start[h] += start[h - 1];
    std::vector<int> order(static_cast<size_t>(start.back()));
    for (long r = 0; r < records; r++)
        if (hops[static_cast<size_t>(r)] >= 0)
            order[static_cast<size_t>(start[static_cast<size_t>(deepest - hops[static_cast<size_t>(r)])]++)] =
                static_cast<int>(r);
    const float none = -std::numeric_limits<float>::infinity();
    std::vector<float> depth(static_cast<size_t>(records), none);
    for (int i = 0; i < count; i++) depth[static_cast<size_t>(i)] = 0.0f;
    float m = 0.0f;
    for (int r : order) {
        Node& u = pool[r];
        const float d = depth[static_cast<size_t>(r)];
        if (!u.parent) {
            if (d >= m) m = d;
            continue;
        }
        int s = 0;
        while (s < 3 && u.relative[s] != u.parent) s++;
        const float up = u.length[s] + d;
        float& at_parent = depth[static_cast<size_t>(u.parent - pool)];
        if (up > at_parent) at_parent = up;
    }
    *result = m;
    return true;
}

}  // namespace

float max_leaf_depth(Node* pool, int count, Diagnostics* diagnostics) {
    float m = 0.0f;
    if (linear_max_leaf_depth(pool, count, &m)) return m;
    m = 0.0f;
    for (int i = 0; i < count; i++) {
        float d = depth_of_node(&pool[i], 0.0f, diagnostics);
        if (d >= m) m = d;
    }
    return m;
}

float tree_height(Node* pool, int count) {
    root_subtree(pool, nullptr);
    return max_leaf_depth(pool, count) / 2.0f;
}

float expected_tree_height(int k) {
    // Summed in float step by step: the printed heights depend on the
    // rounding (2(1 - 1/10000) would give 1.9998, the sum gives 1.9997054).
    float s = 0.0f;
    for (int i = 2; i <= k; i++) {
        double a = static_cast<double>(static_cast<float>(i));
        s = static_cast<float>(2.0 / ((a - 1.0) * a) + static_cast<double>(s));
    }
    return s;
}

float nearest_leaf_distance(Node* pool, Node* target, int count) {
    float m = 1000.0f;
    for (int i = 0; i < count; i++) {
        root_subtree(&pool[i], nullptr);
        if (m > target->dist) m = target->dist;
    }
    return m;
}

int compare_floats(const void* a, const void* b) {
    float x = *static_cast<const float*>(a);
    float y = *static_cast<const float*>(b);
    if (x < y) return -1;
    if (x > y) return 1;
    return 0;
}

float time_scale_factor(Node* pool, int n, float* buffer, int type) {
    if (n < 2) return 1.0f;
    root_subtree(pool, nullptr);
    // The nearest-leaf distance of every inner node, the value nearest_leaf_distance reads
    // there rooting after rooting, node by node.
    if (n >= 3) {
        // On the flat copy when the tree allows it, in two passes (the same distances, the same
        // minima: LeafDistances::nearest_leaf_distances); with a length that is not finite, by
        // one rooting per leaf there (a minimum does not depend on the order of its values).
        LeafDistances flat(pool, n);
        std::vector<float> nearest;
        if (flat.nearest_leaf_distances(1000.0f, &nearest)) {
            for (int j = 0; j < n - 2; j++) buffer[j] = nearest[static_cast<size_t>(n + j)];
            root_subtree(&pool[n - 1], nullptr);
        } else if (flat.usable()) {
            flat.track_minimum(1000.0f);
            for (int i = 0; i < n; i += LeafDistances::kLanes)
                flat.root_at_leaves(i, n - i < LeafDistances::kLanes ? n - i : LeafDistances::kLanes);
            for (int j = 0; j < n - 2; j++) buffer[j] = flat.minimum(n + j);
            root_subtree(&pool[n - 1], nullptr);
        } else {
            for (int j = 0; j < n - 2; j++) buffer[j] = 1000.0f;
            for (int i = 0; i < n; i++) {
                root_subtree(&pool[i], nullptr);
                for (int j = 0; j < n - 2; j++) {
                    float d = pool[n + j].dist;
                    if (buffer[j] > d) buffer[j] = d;
                }
            }
        }
    }
    // Root height, measured in the rooting left behind (leaf n-1, or leaf 0
    // for n = 2): the path sums depend on the rooting.
    buffer[n - 2] = max_leaf_depth(pool, n) / 2.0f;

    std::qsort(buffer, static_cast<size_t>(n - 1), sizeof(float), compare_floats);
    for (int i = n - 2; i >= 1; i--) buffer[i] = buffer[i] - buffer[i - 1];

    // buffer[j] is now the interval with n - j lineages; weight it by the
    // number of lineage pairs, whose coalescent mean interval makes each
    // weighted interval 1 on average.
    std::vector<float> w(static_cast<size_t>(n - 1));
    for (int j = 0; j <= n - 2; j++) {
        double k = static_cast<double>(static_cast<float>(n - j));
        w[static_cast<size_t>(j)] = static_cast<float>((k - 1.0) * k / 2.0);
    }
    float s0 = 0.0f;
    for (int j = 0; j <= n - 2; j++) s0 = buffer[j] * w[static_cast<size_t>(j)] + s0;
    const float f0 = static_cast<float>(1.0 / (static_cast<double>(s0) / (static_cast<double>(n) - 1.0)));

    // Sampling bias: the first interval stands for the time that 10000
    // lineages take to come down to n-1, not for one coalescence.
    float s1 = 0.0f;
    for (int j = 1; j <= n - 2; j++) s1 = buffer[j] * w[static_cast<size_t>(j)] + s1;
    const float d = expected_tree_height(10000) - expected_tree_height(n - 1);
    s1 = static_cast<float>(static_cast<double>(buffer[0]) * (1.0 / static_cast<double>(d)) +
                            static_cast<double>(s1));
    const float f1 = static_cast<float>(1.0 / (static_cast<double>(s1) / (static_cast<double>(n) - 1.0)));

    return type == 0 ? f0 : f1;
}

}  // namespace tavrigen

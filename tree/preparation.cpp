// tree/preparation.cpp -- unrooting, rooting at leaf 0 and scaling the tree as read.
#include "tree/preparation.h"

#include "tree/heights.h"

namespace tavrigen {

TreePreparation prepare_tree(Tree& tree, bool scale) {
    TreePreparation p;
    const int n = tree.leaves();
    Node* pool = tree.nodes();
    Diagnostics* d = &p.diagnostics;

    // Walks the parent links of the parsed tree: reports a parent that is not a neighbour.
    max_leaf_depth(pool, n, d);
    tree.unroot();
    tree.root_at(0, d);

    const float D = max_leaf_depth(pool, n, d);
    tree.root_at(0, d);
    p.height_as_read = max_leaf_depth(pool, n, d) / 2.0f;
    const float E = expected_tree_height(n);
    std::vector<float> work(static_cast<size_t>(n - 1), 0.0f);

    p.scaled = scale;
    if (scale) {
        p.scale_factor = 2.0 * static_cast<double>(E) / static_cast<double>(D);
        scale_rooted_tree(&pool[0], static_cast<float>(p.scale_factor));
        p.height_expected = tree_height(pool, n);
        tree.root_at(0, d);
        p.time_factor = time_scale_factor(pool, n, work.data(), 0);
        p.estimated_height = tree_height(pool, n) * p.time_factor;
        tree.root_at(0, d);
        scale_rooted_tree(&pool[0], p.time_factor);
    } else {
        // Without scaling the stages that divide by the real height use the height of the
        // tree as given.
        p.estimated_height = tree_height(pool, n);
    }
    tree.root_at(0, d);
    p.final_height = tree_height(pool, n);
    return p;
}

BiasTimeScale rescale_for_sampling_bias(Tree& tree) {
    BiasTimeScale b;
    const int n = tree.leaves();
    Node* pool = tree.nodes();
    std::vector<float> work(static_cast<size_t>(n - 1), 0.0f);
    tree.root_at(0);
    b.time_factor = time_scale_factor(pool, n, work.data(), 1);
    b.estimated_height = tree_height(pool, n) * b.time_factor;
    tree.root_at(0);
    scale_rooted_tree(&pool[0], b.time_factor);
    tree.root_at(0);
    b.final_height = tree_height(pool, n);
    return b;
}

}  // namespace tavrigen

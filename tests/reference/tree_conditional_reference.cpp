// tests/reference/tree_conditional_reference.cpp -- the spectrum recursion over full
// arrays, the reference for the fast one.
#include "reference/tree_conditional_reference.h"

#include <cmath>
#include <utility>
#include <vector>

namespace reference {

using tavrigen::Node;

SpectrumArrays::SpectrumArrays(const tavrigen::Tree& tree)
    : base(tree.nodes()),
      pkfhs1(static_cast<size_t>(tree.node_count())),
      pkfhs2(static_cast<size_t>(tree.node_count())),
      isleaf(static_cast<size_t>(tree.node_count()), 0) {}

// Distribution of the copies of one gene on the side of v towards child c:
// the gene survives the branch with probability e and then spreads as the
// convolution of c's two sides, or is lost on the branch (1 - e), which adds
// to the entry for no copies. Float throughout, sums from index 0 upward.
static void comp_side(const Node* v, const Node* c, int count, float rho, const SpectrumArrays& a,
                      std::vector<float>& side) {
    const std::vector<float>& c1 = a.pkfhs1[a.index(c)];
    const std::vector<float>& c2 = a.pkfhs2[a.index(c)];
    const float len = c->dist - v->dist;
    const float e = expf(((-rho) / 2.0f) * len);
    for (int i = 0; i <= count; ++i) {
        float s = 0.0f;
        for (int j = 0; j <= i; ++j) s = c2[i - j] * c1[j] + s;
        side[i] = e * s;
    }
    side[0] = (1.0f - e) + side[0];
}

void init_spectrum_arrays(const Node* node, int count, SpectrumArrays& a) {
    // Entry 1 is written even for a degenerate count of 0.
    const size_t size = static_cast<size_t>(count < 1 ? 1 : count) + 1;
    std::vector<const Node*> stack;
    stack.push_back(node);
    while (!stack.empty()) {
        const Node* v = stack.back();
        stack.pop_back();
        if (v == nullptr) continue;
        const size_t i = a.index(v);
        std::vector<float>& pkfhs1 = a.pkfhs1[i];
        std::vector<float>& pkfhs2 = a.pkfhs2[i];
        a.isleaf[i] = 0;
        pkfhs1.assign(size, 0.0f);
        pkfhs2.assign(size, 0.0f);
        if (v->child1 == nullptr && v->child2 == nullptr) a.isleaf[i] = 1;
        // A missing side stands for the node's own genome (a leaf, or the
        // root leaf with its single child), counted once on the child1 side.
        if (v->child1 == nullptr) pkfhs1[1] = 1.0f;
        if (v->child2 == nullptr) {
            pkfhs2[1] = 1.0f;
            if (a.isleaf[i]) {
                pkfhs2[1] = 0.0f;
                pkfhs2[0] = 1.0f;
            }
        }
        stack.push_back(v->child2);
        stack.push_back(v->child1);
    }
}

void compute_side_distributions(const Node* node, int count, float rho, SpectrumArrays& a) {
    // Post-order over the non-leaf nodes: a node's sides need its children's
    // final arrays; leaf arrays are final from the initialisation.
    auto isleaf = [&a](const Node* v) { return a.isleaf[a.index(v)]; };
    std::vector<std::pair<const Node*, bool>> stack;
    stack.emplace_back(node, false);
    while (!stack.empty()) {
        auto [v, expanded] = stack.back();
        stack.pop_back();
        if (!expanded) {
            stack.emplace_back(v, true);
            if (v->child2 != nullptr && isleaf(v->child2) == 0) stack.emplace_back(v->child2, false);
            if (v->child1 != nullptr && isleaf(v->child1) == 0) stack.emplace_back(v->child1, false);
            continue;
        }
        if (v->child1 != nullptr) comp_side(v, v->child1, count, rho, a, a.pkfhs1[a.index(v)]);
        if (v->child2 != nullptr) comp_side(v, v->child2, count, rho, a, a.pkfhs2[a.index(v)]);
    }
}

void add_node_to_spectrum_class(const Node* node, int count, float* out, float rho, int k,
                                const SpectrumArrays& a) {
    (void)count;
    std::vector<const Node*> stack;
    stack.push_back(node);
    while (!stack.empty()) {
        const Node* v = stack.back();
        stack.pop_back();
        const std::vector<float>& pkfhs1 = a.pkfhs1[a.index(v)];
        const std::vector<float>& pkfhs2 = a.pkfhs2[a.index(v)];
        // Genes gained on the branch above v and still present at v, per unit
        // of theta/rho; the root genome itself carries theta/rho.
        float w = 1.0f;
        if (v->parent != nullptr) w = 1.0f - expf(((-rho) / 2.0f) * (v->dist - v->parent->dist));
        float s = 0.0f;
        for (int i = 0; i <= k; ++i) s = pkfhs2[k - i] * pkfhs1[i] + s;
        *out = w * s + *out;
        if (v->child2 != nullptr) stack.push_back(v->child2);
        if (v->child1 != nullptr) stack.push_back(v->child1);
    }
}

void spectrum_from_sides(const Node* root, int count, float* out, float rho, const SpectrumArrays& a) {
    for (int k = 1; k <= count; ++k) {
        out[k - 1] = 0.0f;
        add_node_to_spectrum_class(root, count, &out[k - 1], rho, k, a);
    }
}

}  // namespace reference

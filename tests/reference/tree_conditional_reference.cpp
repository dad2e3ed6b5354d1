// tests/reference/tree_conditional_reference.cpp -- the spectrum recursion over full
// arrays, the reference for the fast one.
#include "reference/tree_conditional_reference.h"

#include <cmath>
#include <utility>
#include <vector>

#include "tree/node.h"

namespace reference {

// Distribution of the copies of one gene on the side of v towards child c:
// the gene survives the branch with probability e and then spreads as the
// convolution of c's two sides, or is lost on the branch (1 - e), which adds
// to the entry for no copies. Float throughout, sums from index 0 upward.
static void comp_side(const Node* v, const Node* c, int count, float rho, std::vector<float>& side) {
    const float len = c->dist - v->dist;
    const float e = expf(((-rho) / 2.0f) * len);
    for (int i = 0; i <= count; ++i) {
        float s = 0.0f;
        for (int j = 0; j <= i; ++j) s = c->pkfhs2[i - j] * c->pkfhs1[j] + s;
        side[i] = e * s;
    }
    side[0] = (1.0f - e) + side[0];
}

void init_spectrum_arrays(Node* node, int count) {
    // Entry 1 is written even for a degenerate count of 0.
    const size_t size = static_cast<size_t>(count < 1 ? 1 : count) + 1;
    std::vector<Node*> stack;
    stack.push_back(node);
    while (!stack.empty()) {
        Node* v = stack.back();
        stack.pop_back();
        if (v == nullptr) continue;
        v->isleaf = 0;
        v->pkfhs1.assign(size, 0.0f);
        v->pkfhs2.assign(size, 0.0f);
        if (v->child1 == nullptr && v->child2 == nullptr) v->isleaf = 1;
        // A missing side stands for the node's own genome (a leaf, or the
        // root leaf with its single child), counted once on the child1 side.
        if (v->child1 == nullptr) v->pkfhs1[1] = 1.0f;
        if (v->child2 == nullptr) {
            v->pkfhs2[1] = 1.0f;
            if (v->isleaf) {
                v->pkfhs2[1] = 0.0f;
                v->pkfhs2[0] = 1.0f;
            }
        }
        stack.push_back(v->child2);
        stack.push_back(v->child1);
    }
}

void compute_side_distributions(Node* node, int count, float rho) {
    // Post-order over the non-leaf nodes: a node's sides need its children's
    // final arrays; leaf arrays are final from the initialisation.
    std::vector<std::pair<Node*, bool>> stack;
    stack.emplace_back(node, false);
    while (!stack.empty()) {
        auto [v, expanded] = stack.back();
        stack.pop_back();
        if (!expanded) {
            stack.emplace_back(v, true);
            if (v->child2 != nullptr && v->child2->isleaf == 0) stack.emplace_back(v->child2, false);
            if (v->child1 != nullptr && v->child1->isleaf == 0) stack.emplace_back(v->child1, false);
            continue;
        }
        if (v->child1 != nullptr) comp_side(v, v->child1, count, rho, v->pkfhs1);
        if (v->child2 != nullptr) comp_side(v, v->child2, count, rho, v->pkfhs2);
    }
}

void add_node_to_spectrum_class(Node* node, int count, float* out, float rho, int k) {
    (void)count;
    std::vector<Node*> stack;
    stack.push_back(node);
    while (!stack.empty()) {
        Node* v = stack.back();
        stack.pop_back();
        // Genes gained on the branch above v and still present at v, per unit
        // of theta/rho; the root genome itself carries theta/rho.
        float w = 1.0f;
        if (v->parent != nullptr) w = 1.0f - expf(((-rho) / 2.0f) * (v->dist - v->parent->dist));
        float s = 0.0f;
        for (int i = 0; i <= k; ++i) s = v->pkfhs2[k - i] * v->pkfhs1[i] + s;
        *out = w * s + *out;
        if (v->child2 != nullptr) stack.push_back(v->child2);
        if (v->child1 != nullptr) stack.push_back(v->child1);
    }
}

void spectrum_from_sides(Node* root, int count, float* out, float rho) {
    for (int k = 1; k <= count; ++k) {
        out[k - 1] = 0.0f;
        add_node_to_spectrum_class(root, count, &out[k - 1], rho, k);
    }
}

}  // namespace reference

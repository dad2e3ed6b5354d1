// spectrum/tree_conditional.cpp -- the spectrum given a tree, by the recursion over
// the tree rooted at a leaf, in time proportional to the number of leaf pairs.
//
// A gene present at a node reaches at most as many genomes as lie below it,
// so every distribution is stored only up to that number: the entries beyond
// it are zero in exact and in float arithmetic alike, and leaving their terms
// out of a float sum changes nothing. The sums that remain run in the same
// order as over the full arrays (index 0 upward; nodes in pre-order), so the
// results are bit for bit those of the full computation. That holds while
// every value is finite: once an infinite value meets one of those zeros the
// full computation gets a not-a-number where the short one gets nothing, so
// a computation that meets a non-finite value is redone over full arrays.
#include "spectrum/tree_conditional.h"

#include <cmath>
#include <vector>

#include "spectrum/convolution.h"
#include "tree/node.h"

namespace {

// Nodes below v in pre-order: v, then child1's subtree, then child2's.
void preorder(Node* v, std::vector<Node*>* order) {
    order->clear();
    if (!v) return;
    std::vector<Node*> stack{v};
    while (!stack.empty()) {
        Node* u = stack.back();
        stack.pop_back();
        order->push_back(u);
        if (u->child2) stack.push_back(u->child2);
        if (u->child1) stack.push_back(u->child1);
    }
}

// Sets up the arrays of one node. full: every array holds entries 0..count;
// otherwise only the fixed arrays get entries and the computed ones are left
// empty for comp_pkfhs_numeric to size.
void initialize_node(Node* v, int count, bool full) {
    const size_t full_size = static_cast<size_t>(count) + 1;
    v->isleaf = (!v->child1 && !v->child2) ? 1 : 0;
    if (full) {
        v->pkfhs1.assign(full_size, 0.0f);
        v->pkfhs2.assign(full_size, 0.0f);
    } else {
        v->pkfhs1.clear();
        v->pkfhs2.clear();
    }
    if (!v->child1) {
        // the side stands for the node itself, counted once
        if (!full) v->pkfhs1.assign(2, 0.0f);
        v->pkfhs1[1] = 1.0f;
    }
    if (!v->child2) {
        if (!full) v->pkfhs2.assign(2, 0.0f);
        v->pkfhs2[1] = 1.0f;
        if (v->isleaf) {
            // a leaf's second side stands for nothing
            v->pkfhs2[1] = 0.0f;
            v->pkfhs2[0] = 1.0f;
            if (!full) v->pkfhs2.resize(1);
        }
    }
    v->pkfhs.clear();
}

// P(m) = sum_i side2[m-i] * side1[i], for m up to count, summed from i = 0
// upward; only the terms inside both arrays are formed.
void convolve(const std::vector<float>& side1, const std::vector<float>& side2, int count,
              std::vector<float>* out) {
    const int n1 = static_cast<int>(side1.size());
    const int n2 = static_cast<int>(side2.size());
    if (n1 == 0 || n2 == 0) {
        // A side not computed yet reaches no genome, like the zeros of a
        // full array; entry 0 stays, since a side is built on it.
        out->assign(1, 0.0f);
        return;
    }
    out->resize(static_cast<size_t>(tavrigen::convolution_top(n1, n2, count) + 1));
    tavrigen::convolve_distributions(side1.data(), n1, side2.data(), n2, count, out->data());
}

bool all_finite(const std::vector<float>& values) {
    for (float x : values) {
        if (!std::isfinite(x)) return false;
    }
    return true;
}

// One side of v from its child c: survive the branch (e) and spread as c's
// own distribution, or be lost on it (1 - e). Returns false when a value is
// not finite.
bool side_from_child(Node* v, Node* c, int count, float rho, std::vector<float>* side) {
    const float L = c->dist - v->dist;
    const float e = expf(((-rho) / 2.0f) * L);
    convolve(c->pkfhs1, c->pkfhs2, count, &c->pkfhs);
    side->resize(c->pkfhs.size());
    for (size_t i = 0; i < c->pkfhs.size(); ++i) (*side)[i] = e * c->pkfhs[i];
    (*side)[0] = (1.0f - e) + (*side)[0];
    return std::isfinite(e) && all_finite(c->pkfhs) && all_finite(*side);
}

// Children before parents, visiting only non-leaf children, as the recursion does.
bool compute_sides(Node* root, int count, float rho) {
    std::vector<Node*> order;
    order.push_back(root);
    for (size_t i = 0; i < order.size(); ++i) {
        Node* u = order[i];
        if (u->child1 && u->child1->isleaf == 0) order.push_back(u->child1);
        if (u->child2 && u->child2->isleaf == 0) order.push_back(u->child2);
    }
    bool finite = true;
    for (size_t i = order.size(); i-- > 0;) {
        Node* v = order[i];
        if (v->child1) finite = side_from_child(v, v->child1, count, rho, &v->pkfhs1) && finite;
        if (v->child2) finite = side_from_child(v, v->child2, count, rho, &v->pkfhs2) && finite;
    }
    return finite;
}

void initialize_all(Node* node, int count, bool full) {
    std::vector<Node*> order;
    preorder(node, &order);
    for (Node* v : order) initialize_node(v, count, full);
}

// What v adds to the spectrum: the weight of a gene gained at v (1 at the
// root, else the chance of the gain on v's branch) and the distribution of
// such a gene over v's genomes. For a non-root node the parent's recursion
// already formed that distribution; otherwise it is formed in *scratch.
const std::vector<float>& gain_term(const Node* v, int count, float rho, std::vector<float>* scratch,
                                    float* w) {
    *w = 1.0f;
    if (v->parent) *w = 1.0f - expf(((-rho) / 2.0f) * (v->dist - v->parent->dist));
    if (!v->parent || v->pkfhs.empty()) {
        convolve(v->pkfhs1, v->pkfhs2, count, scratch);
        return *scratch;
    }
    return v->pkfhs;
}

}  // namespace

void initialize_tree_numeric(Node* node, int count) { initialize_all(node, count, false); }

void comp_pkfhs_numeric(Node* node, int count, float rho) {
    if (!node) return;
    if (compute_sides(node, count, rho)) return;
    // A non-finite value: redo over full arrays, where it spreads exactly as
    // it does there.
    initialize_all(node, count, true);
    compute_sides(node, count, rho);
}

void addtogfs_numeric(Node* node, int count, float* out, float rho, int k) {
    std::vector<Node*> order;
    preorder(node, &order);
    std::vector<float> P;
    for (Node* v : order) {
        float w;
        const std::vector<float>& dist = gain_term(v, count, rho, &P, &w);
        const float s = static_cast<size_t>(k) < dist.size() ? dist[static_cast<size_t>(k)] : 0.0f;
        *out = w * s + *out;
    }
}

void treegfs_numeric_fast(Node* root, int count, float* out, float rho) {
    for (int k = 1; k <= count; ++k) out[k - 1] = 0.0f;
    std::vector<Node*> order;
    preorder(root, &order);
    std::vector<float> P;
    for (Node* v : order) {
        float w;
        const std::vector<float>& dist = gain_term(v, count, rho, &P, &w);
        const int top = static_cast<int>(dist.size()) - 1 < count ? static_cast<int>(dist.size()) - 1 : count;
        for (int k = 1; k <= top; ++k) out[k - 1] = w * dist[static_cast<size_t>(k)] + out[k - 1];
    }
}

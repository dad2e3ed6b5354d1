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
#include <cstddef>
#include <vector>

#include "spectrum/convolution.h"
#include "tree/tree.h"

namespace tavrigen {

namespace {

// Nodes below v in pre-order: v, then child1's subtree, then child2's.
void preorder(const Node* v, std::vector<const Node*>* order, std::vector<const Node*>* stack) {
    order->clear();
    if (!v) return;
    stack->assign(1, v);
    while (!stack->empty()) {
        const Node* u = stack->back();
        stack->pop_back();
        order->push_back(u);
        if (u->child2) stack->push_back(u->child2);
        if (u->child1) stack->push_back(u->child1);
    }
}

// Sets up the arrays of one node. full: every array holds entries 0..count;
// otherwise only the fixed arrays get entries and the computed ones are left
// empty for compute_side_distributions to size.
void initialize_node(const Node* v, size_t i, int count, bool full, SpectrumWorkspace& ws) {
    const size_t full_size = static_cast<size_t>(count) + 1;
    std::vector<float>& side1 = ws.side1[i];
    std::vector<float>& side2 = ws.side2[i];
    ws.is_leaf[i] = (!v->child1 && !v->child2) ? 1 : 0;
    if (full) {
        side1.assign(full_size, 0.0f);
        side2.assign(full_size, 0.0f);
    } else {
        side1.clear();
        side2.clear();
    }
    if (!v->child1) {
        // the side stands for the node itself, counted once
        if (!full) side1.assign(2, 0.0f);
        side1[1] = 1.0f;
    }
    if (!v->child2) {
        if (!full) side2.assign(2, 0.0f);
        side2[1] = 1.0f;
        if (ws.is_leaf[i]) {
            // a leaf's second side stands for nothing
            side2[1] = 0.0f;
            side2[0] = 1.0f;
            if (!full) side2.resize(1);
        }
    }
    ws.merged[i].clear();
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
bool side_from_child(const Node* v, const Node* c, int count, float rho, SpectrumWorkspace& ws,
                     std::vector<float>* side) {
    const size_t ci = static_cast<size_t>(c - ws.base);
    std::vector<float>& merged = ws.merged[ci];
    const float L = c->dist - v->dist;
    const float e = expf(((-rho) / 2.0f) * L);
    convolve(ws.side1[ci], ws.side2[ci], count, &merged);
    side->resize(merged.size());
    for (size_t i = 0; i < merged.size(); ++i) (*side)[i] = e * merged[i];
    (*side)[0] = (1.0f - e) + (*side)[0];
    return std::isfinite(e) && all_finite(merged) && all_finite(*side);
}

// Children before parents, visiting only non-leaf children, as the recursion does.
bool compute_sides(const Node* root, int count, float rho, SpectrumWorkspace& ws) {
    std::vector<const Node*>& order = ws.order;
    auto is_leaf = [&ws](const Node* v) { return ws.is_leaf[static_cast<size_t>(v - ws.base)] != 0; };
    order.clear();
    order.push_back(root);
    for (size_t i = 0; i < order.size(); ++i) {
        const Node* u = order[i];
        if (u->child1 && !is_leaf(u->child1)) order.push_back(u->child1);
        if (u->child2 && !is_leaf(u->child2)) order.push_back(u->child2);
    }
    bool finite = true;
    for (size_t i = order.size(); i-- > 0;) {
        const Node* v = order[i];
        const size_t vi = static_cast<size_t>(v - ws.base);
        if (v->child1) finite = side_from_child(v, v->child1, count, rho, ws, &ws.side1[vi]) && finite;
        if (v->child2) finite = side_from_child(v, v->child2, count, rho, ws, &ws.side2[vi]) && finite;
    }
    return finite;
}

void initialize_all(const Node* node, int count, bool full, SpectrumWorkspace& ws) {
    preorder(node, &ws.order, &ws.stack);
    for (const Node* v : ws.order) initialize_node(v, static_cast<size_t>(v - ws.base), count, full, ws);
}

// What v adds to the spectrum: the weight of a gene gained at v (1 at the
// root, else the chance of the gain on v's branch) and the distribution of
// such a gene over v's genomes. For a non-root node the parent's recursion
// already formed that distribution; otherwise it is formed in *scratch.
const std::vector<float>& gain_term(const Node* v, int count, float rho, SpectrumWorkspace& ws, float* w) {
    const size_t i = static_cast<size_t>(v - ws.base);
    *w = 1.0f;
    if (v->parent) *w = 1.0f - expf(((-rho) / 2.0f) * (v->dist - v->parent->dist));
    if (!v->parent || ws.merged[i].empty()) {
        convolve(ws.side1[i], ws.side2[i], count, &ws.scratch);
        return ws.scratch;
    }
    return ws.merged[i];
}

}  // namespace

void SpectrumWorkspace::attach(const Tree& tree) {
    base = tree.nodes();
    const size_t records = static_cast<size_t>(tree.node_count());
    if (side1.size() < records) {
        side1.resize(records);
        side2.resize(records);
        merged.resize(records);
    }
    is_leaf.assign(records, 0);
}

void init_spectrum_arrays(const Node* node, int count, SpectrumWorkspace& ws) {
    initialize_all(node, count, false, ws);
}

void compute_side_distributions(const Node* node, int count, float rho, SpectrumWorkspace& ws) {
    if (!node) return;
    if (compute_sides(node, count, rho, ws)) return;
    // A non-finite value: redo over full arrays, where it spreads exactly as
    // it does there.
    initialize_all(node, count, true, ws);
    compute_sides(node, count, rho, ws);
}

void add_node_to_spectrum_class(const Node* node, int count, float* out, float rho, int k,
                                SpectrumWorkspace& ws) {
    preorder(node, &ws.order, &ws.stack);
    for (const Node* v : ws.order) {
        float w;
        const std::vector<float>& dist = gain_term(v, count, rho, ws, &w);
        const float s = static_cast<size_t>(k) < dist.size() ? dist[static_cast<size_t>(k)] : 0.0f;
        *out = w * s + *out;
    }
}

void spectrum_from_sides(const Node* root, int count, float* out, float rho, SpectrumWorkspace& ws) {
    for (int k = 1; k <= count; ++k) out[k - 1] = 0.0f;
    preorder(root, &ws.order, &ws.stack);
    for (const Node* v : ws.order) {
        float w;
        const std::vector<float>& dist = gain_term(v, count, rho, ws, &w);
        const int top = static_cast<int>(dist.size()) - 1 < count ? static_cast<int>(dist.size()) - 1 : count;
        for (int k = 1; k <= top; ++k) out[k - 1] = w * dist[static_cast<size_t>(k)] + out[k - 1];
    }
}

void tree_spectrum(const Tree& tree, float rho, SpectrumWorkspace& ws, float* out) {
    const int n = tree.leaves();
    const Node* root = &tree[0];
    if (ws.flat.from_records(tree) && flat_tree_spectrum(ws.flat, rho, ws.keep_all_entries, ws.flat_work, out,
                                                         ws.threads) == FlatSpectrumStatus::kDone)
        return;
    // A value that is not finite (or a rooting that is not a plain tree): the full arrays, where
    // it spreads exactly as it does there.
    ws.attach(tree);
    initialize_all(root, n, true, ws);
    compute_sides(root, n, rho, ws);
    spectrum_from_sides(root, n, out, rho, ws);
}

}  // namespace tavrigen

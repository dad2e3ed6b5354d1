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

#include <algorithm>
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

namespace {

// tree_spectrum without the per-node arrays. The nodes are taken in reverse pre-order, which
// puts every child before its parent, and then the distributions that wait for their parent
// form a stack: child2's subtree ends with child2 on the stack, child1's with child1 above it,
// and the parent takes both off and puts its own on. The spectrum adds the nodes in pre-order,
// the reverse of the order they are made in, so the made distributions are kept and added
// backwards. On a deep tree keeping them all would need memory that grows as n^2; there the
// sequence is first run through once, saving the stack every so often, and then each stretch
// between two saves is made again from its saved stack, last stretch first, kept and added.

// Entries of the distribution of a gene present at v over v's genomes (up to count), from the
// sizes of its two sides: as convolve() makes it.
int merged_size(int n1, int n2, int count) { return tavrigen::convolution_top(n1, n2, count) + 1; }

class StreamingSpectrum {
public:
    StreamingSpectrum(int count, float rho, SpectrumWorkspace& ws) : count_(count), rho_(rho), ws_(ws) {}

    // False when a value that is not finite was met (the full arrays must then be used).
    bool run(const Node* root, float* out) {
        build_sequence(root);
        const size_t steps = ws_.sequence.size();
        for (int k = 1; k <= count_; ++k) out[k - 1] = 0.0f;
        // Every distribution holds at most count + 1 entries: a small tree needs no count.
        const double most = static_cast<double>(steps) * (count_ + 1.0);
        const double total = most <= ws_.keep_all_entries ? most : total_entries();
        if (total <= ws_.keep_all_entries) {
            if (!make_all_kept()) return false;
            add_kept(out);
            return true;
        }
        // A deep tree: save the stack about every `stretch` entries made.
        const double stretch = std::max(ws_.keep_all_entries / 16.0, std::sqrt(2.0 * (count_ + 1.0) * total));
        std::vector<size_t> save_steps;
        std::vector<std::vector<float>> saved;
        std::vector<std::vector<size_t>> saved_starts;
        ws_.pending.clear();
        ws_.pending_starts.clear();
        double made = 0.0;
        bool finite = true;
        for (size_t t = 0; t < steps; ++t) {
            if (t == 0 || made >= stretch) {
                save_steps.push_back(t);
                saved.push_back(ws_.pending);
                saved_starts.push_back(ws_.pending_starts);
                made = 0.0;
            }
            finite = make(t, t + 1, false) && finite;
            made += static_cast<double>(ws_.pending.size() - ws_.pending_starts.back());
        }
        if (!finite) return false;
        for (size_t s = save_steps.size(); s-- > 0;) {
            ws_.pending.swap(saved[s]);
            ws_.pending_starts.swap(saved_starts[s]);
            std::vector<float>().swap(saved[s]);
            const size_t end = s + 1 < save_steps.size() ? save_steps[s + 1] : steps;
            (void)make(save_steps[s], end, true);
            add_kept(out);
        }
        return true;
    }

private:
    void build_sequence(const Node* root) {
        preorder(root, &ws_.sequence, &ws_.stack);
        std::reverse(ws_.sequence.begin(), ws_.sequence.end());
    }

    // Entries of all the distributions of the tree, from their sizes alone.
    double total_entries() {
        std::vector<int>& sizes = ws_.sizes;
        sizes.clear();
        double total = 0.0;
        for (const Node* v : ws_.sequence) {
            int n1 = 2;
            int n2 = (!v->child1 && !v->child2) ? 1 : 2;
            if (v->child1) {
                n1 = sizes.back();
                sizes.pop_back();
            }
            if (v->child2) {
                n2 = sizes.back();
                sizes.pop_back();
            }
            const int m = merged_size(n1, n2, count_);
            sizes.push_back(m);
            total += static_cast<double>(m);
        }
        return total;
    }

    // The side of v from child c, whose distribution is merged[0..m): survive the branch
    // (e) and spread as c's distribution, or be lost on it (1 - e). False when a value is not
    // finite.
    bool side_from(const Node* v, const Node* c, const float* merged, size_t m,
                   std::vector<float>* side) const {
        const float L = c->dist - v->dist;
        const float e = expf(((-rho_) / 2.0f) * L);
        side->resize(m);
        float* out = side->data();
        bool finite = std::isfinite(e);
        for (size_t i = 0; i < m; ++i) {
            finite = finite && std::isfinite(merged[i]);
            out[i] = e * merged[i];
        }
        out[0] = (1.0f - e) + out[0];
        for (size_t i = 0; i < m; ++i) finite = finite && std::isfinite(out[i]);
        return finite;
    }

    // make(0, steps, true) without the stack: the distributions are made into the kept list
    // directly, and the children's are found there.
    bool make_all_kept() {
        std::vector<float>& kept = ws_.kept;
        std::vector<size_t>& starts = ws_.kept_starts;
        std::vector<size_t>& waiting = ws_.pending_starts;  // kept indices waiting for a parent
        kept.clear();
        starts.clear();
        waiting.clear();
        segment_first_ = 0;
        bool finite = true;
        for (const Node* v : ws_.sequence) {
            std::vector<float>& a = ws_.side_a;
            std::vector<float>& b = ws_.side_b;
            const bool leaf = !v->child1 && !v->child2;
            auto range = [&](size_t j, size_t* from, size_t* to) {
                *from = starts[j];
                *to = j + 1 < starts.size() ? starts[j + 1] : kept.size();
            };
            size_t from = 0, to = 0;
            if (v->child1) {
                range(waiting.back(), &from, &to);
                finite = side_from(v, v->child1, kept.data() + from, to - from, &a) && finite;
                waiting.pop_back();
            } else {
                a.assign(2, 0.0f);
                a[1] = 1.0f;
            }
            if (v->child2) {
                range(waiting.back(), &from, &to);
                finite = side_from(v, v->child2, kept.data() + from, to - from, &b) && finite;
                waiting.pop_back();
            } else if (leaf) {
                b.assign(1, 1.0f);
            } else {
                b.assign(2, 0.0f);
                b[1] = 1.0f;
            }
            const int n1 = static_cast<int>(a.size());
            const int n2 = static_cast<int>(b.size());
            const size_t top = kept.size();
            kept.resize(top + static_cast<size_t>(merged_size(n1, n2, count_)));
            tavrigen::convolve_distributions(a.data(), n1, b.data(), n2, count_, kept.data() + top);
            waiting.push_back(starts.size());
            starts.push_back(top);
        }
        return finite;
    }

    // Makes the distributions of sequence[first..last) onto the stack, and with keep also into
    // the kept list. False when a value that is not finite was met.
    bool make(size_t first, size_t last, bool keep) {
        std::vector<float>& pending = ws_.pending;
        std::vector<size_t>& starts = ws_.pending_starts;
        if (keep) {
            ws_.kept.clear();
            ws_.kept_starts.clear();
            segment_first_ = first;
        }
        bool finite = true;
        for (size_t t = first; t < last; ++t) {
            const Node* v = ws_.sequence[t];
            std::vector<float>& a = ws_.side_a;
            std::vector<float>& b = ws_.side_b;
            const bool leaf = !v->child1 && !v->child2;
            // child1's distribution is on top, child2's below it.
            size_t top = pending.size();
            if (v->child1) {
                const size_t from = starts.back();
                finite = side_from(v, v->child1, pending.data() + from, top - from, &a) && finite;
                starts.pop_back();
                top = from;
            } else {
                // the side stands for the node itself, counted once
                a.assign(2, 0.0f);
                a[1] = 1.0f;
            }
            if (v->child2) {
                const size_t from = starts.back();
                finite = side_from(v, v->child2, pending.data() + from, top - from, &b) && finite;
                starts.pop_back();
                top = from;
            } else if (leaf) {
                // a leaf's second side stands for nothing
                b.assign(1, 1.0f);
            } else {
                b.assign(2, 0.0f);
                b[1] = 1.0f;
            }
            const int n1 = static_cast<int>(a.size());
            const int n2 = static_cast<int>(b.size());
            const size_t m = static_cast<size_t>(merged_size(n1, n2, count_));
            pending.resize(top + m);
            tavrigen::convolve_distributions(a.data(), n1, b.data(), n2, count_, pending.data() + top);
            starts.push_back(top);
            if (keep) {
                ws_.kept_starts.push_back(ws_.kept.size());
                ws_.kept.insert(ws_.kept.end(), pending.begin() + static_cast<std::ptrdiff_t>(top),
                                pending.end());
            }
        }
        return finite;
    }

    // Adds the kept distributions to the spectrum, last made first: in pre-order.
    void add_kept(float* out) const {
        const size_t kept = ws_.kept_starts.size();
        for (size_t j = kept; j-- > 0;) {
            const Node* v = ws_.sequence[segment_first_ + j];
            const size_t from = ws_.kept_starts[j];
            const size_t to = j + 1 < kept ? ws_.kept_starts[j + 1] : ws_.kept.size();
            const float* dist = ws_.kept.data() + from;
            float w = 1.0f;
            if (v->parent) w = 1.0f - expf(((-rho_) / 2.0f) * (v->dist - v->parent->dist));
            const int size = static_cast<int>(to - from);
            const int top = size - 1 < count_ ? size - 1 : count_;
            for (int k = 1; k <= top; ++k) out[k - 1] = w * dist[k] + out[k - 1];
        }
    }

    int count_;
    float rho_;
    SpectrumWorkspace& ws_;
    size_t segment_first_ = 0;
};

}  // namespace

void tree_spectrum(const Tree& tree, float rho, SpectrumWorkspace& ws, float* out) {
    const int n = tree.leaves();
    const Node* root = &tree[0];
    bool flat_done = false;
    if (ws.flat.from_records(tree)) {
        switch (flat_tree_spectrum(ws.flat, rho, ws.keep_all_entries, ws.flat_work, out, ws.threads)) {
            case FlatSpectrumStatus::kDone: return;
            case FlatSpectrumStatus::kNotFinite: flat_done = true; break;
            case FlatSpectrumStatus::kTooLarge: break;
        }
    }
    if (!flat_done) {
        StreamingSpectrum streaming(n, rho, ws);
        if (streaming.run(root, out)) return;
    }
    // A value that is not finite: the full arrays, where it spreads exactly as it does there.
    ws.attach(tree);
    initialize_all(root, n, true, ws);
    compute_sides(root, n, rho, ws);
    spectrum_from_sides(root, n, out, rho, ws);
}

}  // namespace tavrigen

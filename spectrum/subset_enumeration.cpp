// spectrum/subset_enumeration.cpp -- the spectrum given a tree by enumerating every subset of
// genomes, from the loss probability of every directed branch.
#include "spectrum/subset_enumeration.h"

#include <cmath>
#include <vector>

namespace tavrigen {

namespace {

// First slot of u, trying 0, 1, 2, that holds w; -1 if none does.
int slotof(const Node* u, const Node* w) {
    for (int s = 0; s < 3; ++s)
        if (u->relative[s] == w) return s;
    return -1;
}

// The cases of branch_loss_probability that need no recursion. Returns 1 with the value in
// *value, or 0 with the slot to compute in *slot.
int probsready(Node* u, Node* w, float* value, int* slot, EnumerationWorkspace& ws) {
    if (w == nullptr) {
        // A genome loses nothing from itself; its spare slots get 0.
        if (ws.loss_of(u, 0) < 0.0f || ws.loss_of(u, 1) < 0.0f || ws.loss_of(u, 2) < 0.0f)
            for (int s = 0; s < 3; ++s)
                if (u->relative[s] == nullptr) ws.loss_of(u, s) = 0.0f;
        *value = 0.0f;
        return 1;
    }
    const int s = slotof(u, w);
    if (s < 0) {  // not a neighbour: outside the contract; nothing is stored
        *value = 0.0f;
        return 1;
    }
    if (!(ws.loss_of(u, s) < 0.0f)) {
        *value = ws.loss_of(u, s);
        return 1;
    }
    *slot = s;
    return 0;
}

// Pre-order over node's subtree in the current rooting, calling f on every node.
template <class F>
void walk(Node* node, std::vector<Node*>& pending, F f) {
    pending.clear();
    for (Node* v = node;;) {
        for (; v; v = v->child1) {
            f(v);
            pending.push_back(v);
        }
        if (pending.empty()) break;
        v = pending.back()->child2;
        pending.pop_back();
    }
}

}  // namespace

void EnumerationWorkspace::attach(const Tree& source) {
    tree = source;
    const size_t records = static_cast<size_t>(tree.node_count());
    loss.assign(3 * records, 0.0f);
    marks.assign(records, 0);
    subset.assign(static_cast<size_t>(tree.leaves()), 0);
}

void reset_loss_probabilities(Node* node, EnumerationWorkspace& ws) {
    walk(node, ws.pending, [&ws](Node* v) {
        for (int s = 0; s < 3; ++s) ws.loss_of(v, s) = -1.0f;
    });
}

void clear_marks(Node* node, int type, EnumerationWorkspace& ws) {
    walk(node, ws.pending, [&ws, type](Node* v) {
        int& m = ws.mark_of(v);
        if (type == 0 || (type == 1 && m == 1) || (type == 2 && m == 2)) m = 0;
    });
}

void clear_marks_of_tree(Node* node, int type, EnumerationWorkspace& ws) {
    clear_marks(find_root(node), type, ws);
}

float mark_path_to_root(Node* node, EnumerationWorkspace& ws) {
    // Climb and mark first, then add the differences from the top down: the float sum must
    // nest as (d0 - d1) + ((d1 - d2) + (... + top)).
    std::vector<Node*>& path = ws.path;
    path.clear();
    Node* v = node;
    float x;
    for (;;) {
        ws.mark_of(v) = 1;
        if (!v->parent) {
            x = v->dist;
            break;
        }
        if (ws.mark_of(v->parent) != 0) {
            x = v->dist - v->parent->dist;
            break;
        }
        path.push_back(v);
        v = v->parent;
    }
    for (size_t k = path.size(); k > 0; k--) {
        const Node* w = path[k - 1];
        x = (w->dist - w->parent->dist) + x;
    }
    return x;
}

float mark_spanning_subtree(const int* leaves, int count, Node* pool, EnumerationWorkspace& ws) {
    Node* first = &pool[leaves[0]];
    root_subtree(first, nullptr);
    clear_marks(first, 0, ws);
    float sum = 0.0f;
    for (int i = 0; i < count; i++) sum = mark_path_to_root(&pool[leaves[i]], ws) + sum;
    return sum;
}

float branch_loss_probability(Node* node, Node* neighbour, float rho, EnumerationWorkspace& ws) {
    // The recursion p = branch_loss_probability(w, child1) * p, then child2, replayed on an
    // explicit stack in the same order, so the memo is filled and read exactly as the
    // recursive definition does.
    float value = 0.0f;
    int slot = 0;
    if (probsready(node, neighbour, &value, &slot, ws)) return value;
    std::vector<LossFrame>& stack = ws.frames;
    stack.clear();
    stack.push_back({node, slot, 0, 1.0f});
    for (;;) {
        LossFrame& f = stack.back();
        Node* w = f.u->relative[f.slot];
        if (f.stage < 2) {
            Node* c = f.stage == 0 ? w->child1 : w->child2;
            ++f.stage;
            if (probsready(w, c, &value, &slot, ws))
                f.p = value * f.p;
            else
                stack.push_back({w, slot, 0, 1.0f});
            continue;
        }
        const float e = expf(((-rho) / 2.0f) * f.u->length[f.slot]);
        value = e * f.p + (1.0f - e);
        ws.loss_of(f.u, f.slot) = value;
        stack.pop_back();
        if (stack.empty()) return value;
        stack.back().p = value * stack.back().p;
    }
}

void compute_all_loss_probabilities(Node* pool, int count, float rho, EnumerationWorkspace& ws) {
    for (int i = 0; i < count; ++i) {
        root_subtree(&pool[i], nullptr);
        branch_loss_probability(&pool[i], pool[i].child1, rho, ws);
        branch_loss_probability(&pool[i], pool[i].child2, rho, ws);
    }
}

float loss_to_marked_subtree(Node* v, EnumerationWorkspace& ws) {
    for (;;) {
        if (ws.mark_of(v) != 0) return 1.0f;
        ws.mark_of(v) = 2;
        Node* p = v->parent;
        if (p == nullptr) return 1.0f;  // cannot happen: the root is a marked genome
        if (ws.mark_of(p) == 0) {
            v = p;
            continue;
        }
        if (ws.mark_of(p) != 1) return 1.0f;  // this side has been counted already
        const int s = slotof(p, v);
        return s < 0 ? 1.0f : ws.loss_of(p, s);
    }
}

float total_loss(Node* pool, int count, EnumerationWorkspace& ws) {
    float r = 1.0f;
    for (int i = 0; i < count; ++i) r = loss_to_marked_subtree(&pool[i], ws) * r;
    return r;
}

void add_subsets_of_size(int* subset, int count, int k, int depth, int start, Node* pool, float* out,
                         float rho, EnumerationWorkspace& ws) {
    // Depth is at most k <= count, and count is small for a 2^count enumeration.
    if (depth == k) {
        clear_marks_of_tree(pool, 0, ws);
        const float len = mark_spanning_subtree(subset, k, pool, ws);
        const float c = expf(((-rho) / 2.0f) * len);
        const float d = total_loss(pool, count, ws);
        *out = c * d + *out;
        return;
    }
    for (int v = start; v < count; ++v) {
        subset[depth] = v;
        add_subsets_of_size(subset, count, k, depth + 1, v + 1, pool, out, rho, ws);
    }
}

void enumerate_subsets(Node* pool, int count, float* out, float rho, EnumerationWorkspace& ws) {
    for (int k = 1; k <= count; ++k) {
        out[k - 1] = 0.0f;
        add_subsets_of_size(ws.subset.data(), count, k, 0, 0, pool, &out[k - 1], rho, ws);
    }
}

void subset_enumeration_spectrum(const Tree& tree, float rho, EnumerationWorkspace& ws, float* out) {
    ws.attach(tree);
    Node* pool = ws.tree.nodes();
    const int n = ws.tree.leaves();
    root_subtree(&pool[0], nullptr);
    reset_loss_probabilities(&pool[0], ws);
    compute_all_loss_probabilities(pool, n, rho, ws);
    root_subtree(&pool[0], nullptr);
    enumerate_subsets(pool, n, out, rho, ws);
}

}  // namespace tavrigen

// spectrum/subset_enumeration.cpp -- the spectrum given a tree by enumerating every
// subset of genomes, from the loss probability of every directed branch.
#include "spectrum/subset_enumeration.h"

#include <cmath>
#include <vector>

#include "tree/node.h"
#include "tree/rooting.h"

namespace {

// First slot of u, trying 0, 1, 2, that holds w; -1 if none does.
int slotof(const Node* u, const Node* w) {
    for (int s = 0; s < 3; ++s)
        if (u->relative[s] == w) return s;
    return -1;
}

// One pending evaluation of branch_loss_probability(u, w): the slot of u towards w, how
// many of w's children are done, and the running product of their values.
struct ProbFrame {
    Node* u;
    int slot;
    int stage;
    float p;
};

// The cases of branch_loss_probability that need no recursion. Returns 1 with the value
// in *value, or 0 with the slot to compute in *slot.
int probsready(Node* u, Node* w, float* value, int* slot) {
    if (w == nullptr) {
        // A genome loses nothing from itself; its spare slots get 0.
        if (u->lossp[0] < 0.0f || u->lossp[1] < 0.0f || u->lossp[2] < 0.0f)
            for (int s = 0; s < 3; ++s)
                if (u->relative[s] == nullptr) u->lossp[s] = 0.0f;
        *value = 0.0f;
        return 1;
    }
    const int s = slotof(u, w);
    if (s < 0) {  // not a neighbour: outside the contract; nothing is stored
        *value = 0.0f;
        return 1;
    }
    if (!(u->lossp[s] < 0.0f)) {
        *value = u->lossp[s];
        return 1;
    }
    *slot = s;
    return 0;
}

}  // namespace

float branch_loss_probability(Node* node, Node* neighbour, float rho) {
    // The recursion p = branch_loss_probability(w, child1) * p, then child2, replayed on
    // an explicit stack in the same order, so the memo is filled and read
    // exactly as the recursive definition does.
    float value = 0.0f;
    int slot = 0;
    if (probsready(node, neighbour, &value, &slot)) return value;
    std::vector<ProbFrame> stack;
    stack.push_back({node, slot, 0, 1.0f});
    for (;;) {
        ProbFrame& f = stack.back();
        Node* w = f.u->relative[f.slot];
        if (f.stage < 2) {
            Node* c = f.stage == 0 ? w->child1 : w->child2;
            ++f.stage;
            if (probsready(w, c, &value, &slot))
                f.p = value * f.p;
            else
                stack.push_back({w, slot, 0, 1.0f});
            continue;
        }
        const float e = expf(((-rho) / 2.0f) * f.u->length[f.slot]);
        value = e * f.p + (1.0f - e);
        f.u->lossp[f.slot] = value;
        stack.pop_back();
        if (stack.empty()) return value;
        stack.back().p = value * stack.back().p;
    }
}

void compute_all_loss_probabilities(Node* pool, int count, float rho) {
    for (int i = 0; i < count; ++i) {
        root_subtree(&pool[i], nullptr);
        branch_loss_probability(&pool[i], pool[i].child1, rho);
        branch_loss_probability(&pool[i], pool[i].child2, rho);
    }
}

float loss_to_marked_subtree(Node* v) {
    for (;;) {
        if (v->marked != 0) return 1.0f;
        v->marked = 2;
        Node* p = v->parent;
        if (p == nullptr) return 1.0f;  // cannot happen: the root is a marked genome
        if (p->marked == 0) {
            v = p;
            continue;
        }
        if (p->marked != 1) return 1.0f;  // this side has been counted already
        const int s = slotof(p, v);
        return s < 0 ? 1.0f : p->lossp[s];
    }
}

float total_loss(Node* pool, int count) {
    float r = 1.0f;
    for (int i = 0; i < count; ++i) r = loss_to_marked_subtree(&pool[i]) * r;
    return r;
}

void add_subsets_of_size(int* subset, int count, int k, int depth, int start, Node* pool, float* out, float rho) {
    // Depth is at most k <= count, and count is small for a 2^count enumeration.
    if (depth == k) {
        clear_marks_of_tree(pool, 0);
        const float len = mark_spanning_subtree(subset, k, pool);
        const float c = expf(((-rho) / 2.0f) * len);
        const float d = total_loss(pool, count);
        *out = c * d + *out;
        return;
    }
    for (int v = start; v < count; ++v) {
        subset[depth] = v;
        add_subsets_of_size(subset, count, k, depth + 1, v + 1, pool, out, rho);
    }
}

void subset_enumeration_spectrum(Node* pool, int count, float* out, float rho) {
    std::vector<int> subset(static_cast<size_t>(count));
    for (int k = 1; k <= count; ++k) {
        out[k - 1] = 0.0f;
        add_subsets_of_size(subset.data(), count, k, 0, 0, pool, &out[k - 1], rho);
    }
}

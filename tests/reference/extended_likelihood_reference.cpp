// tests/reference/extended_likelihood_reference.cpp -- the plain long double spectrum given a tree.
#include "reference/extended_likelihood_reference.h"

#include <cmath>
#include <vector>

namespace reference {

using tavrigen::Node;
using tavrigen::Tree;

namespace {

using Distribution = std::vector<long double>;

Distribution convolved(const Distribution& a, const Distribution& b) {
    Distribution out(a.size() + b.size() - 1, 0.0L);
    for (size_t i = 0; i < a.size(); ++i)
        for (size_t j = 0; j < b.size(); ++j) out[i + j] += a[i] * b[j];
    return out;
}

// A gene present at the parent end of c's branch: lost on it, or spread as at c.
Distribution side_from_child(const Node* v, const Node* c, long double rho, const Distribution& at_child) {
    const long double e = std::exp(-rho / 2.0L * static_cast<long double>(c->dist - v->dist));
    Distribution side(at_child.size());
    for (size_t i = 0; i < at_child.size(); ++i) side[i] = e * at_child[i];
    side[0] += 1.0L - e;
    return side;
}

}  // namespace

void tree_spectrum_extended(const Tree& tree, long double rho, std::vector<long double>* out) {
    const int n = tree.leaves();
    out->assign(static_cast<size_t>(n), 0.0L);
    std::vector<const Node*> order(1, &tree[0]);
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i]->child1) order.push_back(order[i]->child1);
        if (order[i]->child2) order.push_back(order[i]->child2);
    }
    // at[i]: the copies, over the genomes below record i, of a gene present at it.
    std::vector<Distribution> at(static_cast<size_t>(tree.node_count()));
    const Distribution self = {0.0L, 1.0L};
    const Distribution none = {1.0L};
    for (size_t i = order.size(); i-- > 0;) {
        const Node* v = order[i];
        const bool leaf = !v->child1 && !v->child2;
        const Distribution s1 =
            v->child1 ? side_from_child(v, v->child1, rho, at[tree.index_of(v->child1)]) : self;
        const Distribution s2 = v->child2 ? side_from_child(v, v->child2, rho, at[tree.index_of(v->child2)])
                                          : (leaf ? none : self);
        at[static_cast<size_t>(tree.index_of(v))] = convolved(s1, s2);
    }
    for (const Node* v : order) {
        // A gene gained on v's branch survives to v with this weight; the root holds its own.
        long double w = 1.0L;
        if (v->parent) w = 1.0L - std::exp(-rho / 2.0L * static_cast<long double>(v->dist - v->parent->dist));
        const Distribution& d = at[static_cast<size_t>(tree.index_of(v))];
        for (size_t k = 1; k < d.size() && k <= static_cast<size_t>(n); ++k) (*out)[k - 1] += w * d[k];
    }
}

}  // namespace reference

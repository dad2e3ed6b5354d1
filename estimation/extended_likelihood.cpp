// estimation/extended_likelihood.cpp -- the tree spectrum and the likelihood in long double.
#include "estimation/extended_likelihood.h"

#include <cmath>
#include <vector>

namespace tavrigen {

namespace {

// out[m] = the sum over i of a[i] * b[m - i] for m = 0 .. na + nb - 2, each sum formed from 0
// with i going up: the order in which adding every product straight into its output forms it.
// Three outputs are summed side by side over the terms they share, each in its own register: in
// long double a sum cannot be split into lanes, but three chains of additions overlap (with four
// the x87 stack runs out of registers and the sums go through memory).
void convolve_into(const long double* a, size_t na, const long double* b, size_t nb, long double* out) {
    const size_t outputs = na + nb - 1;
    auto lowest = [nb](size_t m) { return m + 1 > nb ? m + 1 - nb : size_t{0}; };
    auto highest = [na](size_t m) { return m < na ? m : na - 1; };
    auto plain = [&](size_t m) {
        long double s = 0.0L;
        for (size_t i = lowest(m); i <= highest(m); ++i) s += a[i] * b[m - i];
        out[m] = s;
    };
    size_t m = 0;
    for (; m + 3 <= outputs; m += 3) {
        // All three have the terms from lowest(m + 2) to highest(m).
        const size_t from = lowest(m + 2);
        const size_t to = highest(m);
        if (from > to) {
            for (size_t k = 0; k < 3; ++k) plain(m + k);
            continue;
        }
        long double s0 = 0.0L, s1 = 0.0L, s2 = 0.0L;
        for (size_t i = lowest(m); i < from; ++i) s0 += a[i] * b[m - i];
        for (size_t i = lowest(m + 1); i < from; ++i) s1 += a[i] * b[m + 1 - i];
        for (size_t i = from; i <= to; ++i) {
            const long double x = a[i];
            s0 += x * b[m - i];
            s1 += x * b[m + 1 - i];
            s2 += x * b[m + 2 - i];
        }
        for (size_t i = to + 1; i <= highest(m + 1); ++i) s1 += a[i] * b[m + 1 - i];
        for (size_t i = to + 1; i <= highest(m + 2); ++i) s2 += a[i] * b[m + 2 - i];
        out[m] = s0;
        out[m + 1] = s1;
        out[m + 2] = s2;
    }
    for (; m < outputs; ++m) plain(m);
}

// A gene present at the parent end of c's branch: lost on it, or spread as at c (whose
// distribution has `size` entries), into side.
void side_from_child(const Node* v, const Node* c, long double rho, const long double* at_child, size_t size,
                     std::vector<long double>* side) {
    const long double e = std::exp(-rho / 2.0L * static_cast<long double>(c->dist - v->dist));
    side->resize(size);
    for (size_t i = 0; i < size; ++i) (*side)[i] = e * at_child[i];
    (*side)[0] += 1.0L - e;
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
    // The distribution of record r, the copies over the genomes below it of a gene present at
    // it, is at[start[r] .. start[r] + size[r]); children come after their parents in order.
    const size_t records = static_cast<size_t>(tree.node_count());
    std::vector<size_t> start(records, 0), size(records, 0);
    size_t total = 0;
    for (size_t i = order.size(); i-- > 0;) {
        const Node* v = order[i];
        const bool leaf = !v->child1 && !v->child2;
        const size_t n1 = v->child1 ? size[static_cast<size_t>(tree.index_of(v->child1))] : 2;
        const size_t n2 = v->child2 ? size[static_cast<size_t>(tree.index_of(v->child2))] : (leaf ? 1 : 2);
        const size_t r = static_cast<size_t>(tree.index_of(v));
        size[r] = n1 + n2 - 1;
        start[r] = total;
        total += size[r];
    }
    std::vector<long double> at(total);
    std::vector<long double> s1, s2;
    const std::vector<long double> self = {0.0L, 1.0L};
    const std::vector<long double> none = {1.0L};
    for (size_t i = order.size(); i-- > 0;) {
        const Node* v = order[i];
        const bool leaf = !v->child1 && !v->child2;
        if (v->child1) {
            const size_t c = static_cast<size_t>(tree.index_of(v->child1));
            side_from_child(v, v->child1, rho, at.data() + start[c], size[c], &s1);
        } else {
            s1 = self;
        }
        if (v->child2) {
            const size_t c = static_cast<size_t>(tree.index_of(v->child2));
            side_from_child(v, v->child2, rho, at.data() + start[c], size[c], &s2);
        } else {
            s2 = leaf ? none : self;
        }
        convolve_into(s1.data(), s1.size(), s2.data(), s2.size(),
                      at.data() + start[static_cast<size_t>(tree.index_of(v))]);
    }
    for (const Node* v : order) {
        // A gene gained on v's branch survives to v with this weight; the root holds its own.
        long double w = 1.0L;
        if (v->parent) w = 1.0L - std::exp(-rho / 2.0L * static_cast<long double>(v->dist - v->parent->dist));
        const size_t r = static_cast<size_t>(tree.index_of(v));
        const long double* d = at.data() + start[r];
        for (size_t k = 1; k < size[r] && k <= static_cast<size_t>(n); ++k) (*out)[k - 1] += w * d[k];
    }
}

long double neg_log_likelihood_extended(const float* obs, const long double* mean, int count) {
    long double sum = 0.0L;
    for (int i = 0; i < count; ++i) {
        const long double x = static_cast<long double>(obs[i]);
        sum += x == 0.0L ? mean[i] : mean[i] - x * std::log(mean[i]);
    }
    return sum;
}

}  // namespace tavrigen

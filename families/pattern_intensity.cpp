// families/pattern_intensity.cpp -- pattern intensities and gain origins by sums over the tree.
#include "families/pattern_intensity.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrigen {

namespace {

constexpr double kMinusInfinity = -std::numeric_limits<double>::infinity();

// ln(e^a + e^b), either may be -inf.
double log_add(double a, double b) {
    if (a < b) std::swap(a, b);
    if (b == kMinusInfinity) return a;
    return a + std::log1p(std::exp(b - a));
}

size_t at(int v) { return static_cast<size_t>(v); }

}  // namespace

FamilySpan family_span(const GainTree& tree, const std::vector<int>& leaf_records,
                       std::vector<int>* scratch) {
    FamilySpan span;
    std::vector<int> own;
    std::vector<int>& mark = scratch != nullptr ? *scratch : own;
    mark.resize(at(tree.node_count()), 0);
    span.genomes = static_cast<int>(leaf_records.size());
    if (leaf_records.empty()) return span;
    // The nodes on the paths from the leaves of S up to the root, each once: a climb stops where
    // an earlier one passed. mark[v] is 1 + the number of leaves of S below v.
    std::vector<int> reached;
    for (const int r : leaf_records) {
        int v = tree.node_of_leaf[at(r)];
        mark[at(v)] = 2;
        reached.push_back(v);
        for (v = tree.parent[at(v)]; v >= 0 && mark[at(v)] == 0; v = tree.parent[at(v)]) {
            mark[at(v)] = 1;
            reached.push_back(v);
        }
    }
    // Pre-order numbers put children after their parents: counted from the largest number down,
    // every node has its count before its parent takes it.
    std::sort(reached.begin(), reached.end(), [](int a, int b) { return a > b; });
    for (const int v : reached)
        if (!tree.is_leaf(v))
            mark[at(v)] = 1 + (mark[at(tree.child1[at(v)])] > 0 ? mark[at(tree.child1[at(v)])] - 1 : 0) +
                          (mark[at(tree.child2[at(v)])] > 0 ? mark[at(tree.child2[at(v)])] - 1 : 0);
    // The ancestor: the deepest node holding all of S, the first such in that order.
    for (const int v : reached)
        if (mark[at(v)] - 1 == span.genomes) {
            span.ancestor = v;
            break;
        }
    for (const int v : reached) {
        // Spanned: below the ancestor and holding part of S, or the ancestor itself.
        const bool spanned = v == span.ancestor || mark[at(v)] - 1 < span.genomes;
        if (!spanned) continue;
        if (v != span.ancestor) span.spanned_length += tree.length[at(v)];
        if (tree.is_leaf(v)) continue;
        for (const int c : {tree.child1[at(v)], tree.child2[at(v)]})
            if (mark[at(c)] == 0) span.hanging.push_back(c);
    }
    for (const int v : reached) mark[at(v)] = 0;
    return span;
}

PatternRates pattern_rates(const GainTree& tree, double rho) {
    PatternRates r;
    r.rho = rho;
    const size_t count = at(tree.node_count());
    r.log_survive.assign(count, 0.0);
    r.reach.assign(count, 1.0);
    r.log_side_lost.assign(count, 0.0);
    r.log_weight.assign(count, kMinusInfinity);
    r.log_origins.assign(count, kMinusInfinity);
    for (size_t v = 0; v < count; ++v) r.log_survive[v] = -rho * tree.length[v] / 2.0;
    // Children before parents: reach_v = 1 - (1 - s1)(1 - s2), s_c = e_c reach_c.
    for (const int v : tree.postorder) {
        if (tree.is_leaf(v)) continue;
        const double s1 = std::exp(r.log_survive[at(tree.child1[at(v)])]) * r.reach[at(tree.child1[at(v)])];
        const double s2 = std::exp(r.log_survive[at(tree.child2[at(v)])]) * r.reach[at(tree.child2[at(v)])];
        r.reach[at(v)] = s1 + s2 - s1 * s2;
    }
    for (size_t v = 1; v < count; ++v) {
        r.log_side_lost[v] = std::log1p(-std::exp(r.log_survive[v]) * r.reach[v]);
        // (1 - e^{-x}) / rho without the cancellation of a short branch.
        const double w = -std::expm1(r.log_survive[v]) / rho;
        r.log_weight[v] = w > 0.0 ? std::log(w) : kMinusInfinity;
    }
    r.log_weight[0] = -std::log(rho);
    // Parents before children (pre-order numbering). A side that cannot lose the gene (a leaf at
    // distance 0) makes the origins above it impossible: its log is -inf, and log_add takes it.
    r.log_origins[0] = r.log_weight[0];
    for (size_t v = 1; v < count; ++v) {
        const int p = tree.parent[v];
        const int sib = tree.sibling(static_cast<int>(v));
        r.log_origins[v] =
            log_add(r.log_weight[v], r.log_survive[v] + r.log_side_lost[at(sib)] + r.log_origins[at(p)]);
    }
    double total = r.reach[0] / rho;
    for (size_t v = 1; v < count; ++v)
        if (r.log_weight[v] != kMinusInfinity) total += std::exp(r.log_weight[v]) * r.reach[v];
    r.total = total;
    return r;
}

double log_pattern_intensity(const PatternRates& rates, const FamilySpan& span) {
    double log_p = -rates.rho * span.spanned_length / 2.0;
    for (const int c : span.hanging) log_p += rates.log_side_lost[at(c)];
    return log_p + rates.log_origins[at(span.ancestor)];
}

double all_genomes_intensity(const GainTree& tree, const PatternRates& rates) {
    double length = 0.0;
    for (size_t v = 1; v < tree.length.size(); ++v) length += tree.length[v];
    return std::exp(-rates.rho * length / 2.0) / rates.rho;
}

std::vector<OriginProbability> origin_probabilities(const GainTree& tree, const PatternRates& rates,
                                                    const FamilySpan& span) {
    std::vector<OriginProbability> out;
    const double total = rates.log_origins[at(span.ancestor)];
    // From the ancestor up to origin a the gene survives each branch of the path and each side
    // off it loses the gene: `down` sums their logs.
    double down = 0.0;
    for (int a = span.ancestor; a >= 0; a = tree.parent[at(a)]) {
        const double log_term = rates.log_weight[at(a)] + down;
        out.push_back(
            {a, log_term == kMinusInfinity || total == kMinusInfinity ? 0.0 : std::exp(log_term - total)});
        if (a > 0) down += rates.log_survive[at(a)] + rates.log_side_lost[at(tree.sibling(a))];
    }
    return out;
}

std::vector<double> gains_reaching_genomes(const GainTree& tree, const PatternRates& rates) {
    std::vector<double> out(at(tree.node_count()), 0.0);
    out[0] = rates.reach[0] / rates.rho;
    for (size_t v = 1; v < out.size(); ++v)
        if (rates.log_weight[v] != kMinusInfinity) out[v] = std::exp(rates.log_weight[v]) * rates.reach[v];
    return out;
}

}  // namespace tavrigen

// families/pattern_sampler.cpp -- patterns drawn given their size, and the single-gain score.
#include "families/pattern_sampler.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

#include "estimation/bootstrap.h"
#include "simulation/gsl_handles.h"

namespace tavrigen {

namespace {

size_t at(int v) { return static_cast<size_t>(v); }

// The index of the first entry of an increasing cumulative array above u * total.
size_t pick(const std::vector<long double>& cumulative, long double u) {
    // Only the ratios of the entries matter, so callers pass unnormalised sums. With {0, 2, 2, 5}
    // and u = 0.4 the target is 2 and index 3 is taken: an entry that adds nothing to the sum is
    // passed over.
    const long double target = u * cumulative.back();
    const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), target);
    // If rounding puts the target at the total, or the total is 0, the search ends past the array;
    // the last index is returned instead. The array must not be empty.
    return std::min(static_cast<size_t>(it - cumulative.begin()), cumulative.size() - 1);
}

}  // namespace

PatternSampler::PatternSampler(const GainTree& tree, double rho, double most_entries, double most_products)
    : tree_(&tree) {
    const size_t count = at(tree.node_count());
    // The cost is counted in double before anything is allocated, so a huge tree cannot overflow
    // the count. Two leaves under a root give 2 + 2 + 3 = 7 entries and 2 * 2 = 4 products.
    double entries = 0.0;
    double products = 0.0;
    for (size_t v = 0; v < count; ++v) {
        entries += tree.leaves_below[v] + 1.0;
        if (!tree.is_leaf(static_cast<int>(v)))
            products +=
                (tree.leaves_below[at(tree.child1[v])] + 1.0) * (tree.leaves_below[at(tree.child2[v])] + 1.0);
    }
    // The tables stay empty here. size_intensity checks for that, but origin_cumulative and draw
    // index them directly, so a caller must test ok() first.
    if (entries > most_entries || products > most_products) return;
    survive_.assign(count, 1.0L);
    weight_.assign(count, 0.0L);
    reach_.assign(count, {});
    const long double r = static_cast<long double>(rho);
    for (size_t v = 1; v < count; ++v) {
        const long double x = r * static_cast<long double>(tree.length[v]) / 2.0L;
        survive_[v] = std::exp(-x);
        // A branch of length 0 gets weight 0 and so adds nothing to the origins' sums.
        weight_[v] = -std::expm1(-x) / r;
    }
    weight_[0] = 1.0L / r;
    // Children come before parents, because side() reads the child's finished table.
    for (const int v : tree.postorder) {
        std::vector<long double>& out = reach_[at(v)];
        if (tree.is_leaf(v)) {
            out = {0.0L, 1.0L};
            continue;
        }
        const int c1 = tree.child1[at(v)];
        const int c2 = tree.child2[at(v)];
        const int m1 = tree.leaves_below[at(c1)];
        const int m2 = tree.leaves_below[at(c2)];
        out.assign(at(m1 + m2 + 1), 0.0L);
        // The two sides are independent, so the node's table is the convolution of theirs. Two
        // leaves that each survive with 0.8 give {0.04, 0.32, 0.64} for 0, 1 and 2 genomes.
        for (int i = 0; i <= m1; ++i) {
            const long double a = side(c1, i);
            if (a == 0.0L) continue;
            for (int j = 0; j <= m2; ++j) out[at(i + j)] += a * side(c2, j);
        }
    }
    ok_ = true;
}

long double PatternSampler::side(int c, int m) const {
    const long double e = survive_[at(c)];
    const long double below = e * reach_[at(c)][at(m)];
    // A gene lost on the branch itself reaches no genome, so 1 - e is added for m = 0 only. m must
    // not exceed the leaves below c.
    return m == 0 ? below + (1.0L - e) : below;
}

long double PatternSampler::size_intensity(int k) const {
    if (!ok_ || k < 1 || k > tree_->leaves) return 0.0L;
    return origin_cumulative(k).back();
}

std::vector<long double> PatternSampler::origin_cumulative(int k) const {
    const size_t count = at(tree_->node_count());
    std::vector<long double> cumulative(count, 0.0L);
    long double sum = 0.0L;
    for (size_t v = 0; v < count; ++v) {
        // The test also keeps the index k inside the node's table. A node with fewer than k leaves
        // repeats the previous sum, so its share is zero.
        if (tree_->leaves_below[v] >= k) sum += weight_[v] * reach_[v][at(k)];
        cumulative[v] = sum;
    }
    return cumulative;
}

FamilySpan PatternSampler::draw(int k, const std::vector<long double>& cumulative, gsl_rng* rng) const {
    FamilySpan span;
    span.genomes = k;
    // The index is a node: 0 stands for presence at the root, any other for a gain on the branch
    // above that node.
    int v = static_cast<int>(pick(cumulative, static_cast<long double>(gsl_rng_uniform(rng))));
    // Go down from the origin until the genomes split between two sides: that node is the
    // ancestor; below it, every side that gets none hangs off the span.
    struct Place {
        int node;
        int genomes;
    };
    // Until the ancestor is found the stack holds a single place with all k genomes; afterwards it
    // holds the sides still to be divided.
    std::vector<Place> stack{{v, k}};
    bool ancestor_found = false;
    std::vector<long double> split;
    while (!stack.empty()) {
        const Place p = stack.back();
        stack.pop_back();
        v = p.node;
        if (tree_->is_leaf(v)) {
            // A leaf is reached without an earlier split only when k = 1; the span then has length
            // 0 and no hanging sides.
            if (!ancestor_found) {
                span.ancestor = v;
                ancestor_found = true;
            }
            continue;
        }
        const int c1 = tree_->child1[at(v)];
        const int c2 = tree_->child2[at(v)];
        // The bounds keep both table indices valid. With 5 genomes and sides of 3 and 4 leaves,
        // the first side takes 1 to 3.
        const int lo = std::max(0, p.genomes - tree_->leaves_below[at(c2)]);
        const int hi = std::min(p.genomes, tree_->leaves_below[at(c1)]);
        split.clear();
        long double sum = 0.0L;
        for (int i = lo; i <= hi; ++i) {
            sum += side(c1, i) * side(c2, p.genomes - i);
            split.push_back(sum);
        }
        const int i = lo + static_cast<int>(pick(split, static_cast<long double>(gsl_rng_uniform(rng))));
        const int j = p.genomes - i;
        if (!ancestor_found && i > 0 && j > 0) {
            span.ancestor = v;
            ancestor_found = true;
        }
        if (!ancestor_found) {
            // Still above the ancestor: the genomes all go down one side.
            stack.push_back({i > 0 ? c1 : c2, p.genomes});
            // The sides and branches passed here are not recorded in the span:
            // log_pattern_intensity accounts for them through log_origins of the ancestor.
            continue;
        }
        // This also runs for the ancestor itself, so the branches just below it count in the
        // length while its own does not, as in family_span.
        for (const auto& [c, m] : {std::pair<int, int>{c2, j}, std::pair<int, int>{c1, i}}) {
            if (m == 0) {
                span.hanging.push_back(c);
            } else {
                span.spanned_length += tree_->length[at(c)];
                stack.push_back({c, m});
            }
        }
    }
    return span;
}

double log_mixture_intensity(const std::vector<ScoreClass>& classes, const std::vector<PatternRates>& rates,
                             const FamilySpan& span) {
    // The largest term is factored out so that very small intensities do not underflow. Two terms
    // of -1000 give -1000 + ln 2, about -999.31.
    double best = -std::numeric_limits<double>::infinity();
    std::vector<double> terms;
    for (size_t c = 0; c < classes.size(); ++c) {
        terms.push_back(std::log(classes[c].theta) + log_pattern_intensity(rates[c], span));
        best = std::max(best, terms.back());
    }
    // When every term is -inf, t - best would be NaN; -inf is returned as it is, also for an empty
    // list of classes.
    if (!std::isfinite(best)) return best;
    double sum = 0.0;
    for (const double t : terms) sum += std::exp(t - best);
    return best + std::log(sum);
}

SingleGainScores single_gain_scores(const GainTree& tree, const std::vector<ScoreClass>& classes,
                                    const std::vector<FamilySpan>& spans, int draws,
                                    const gsl_rng_type* rng_type, unsigned long seed, int threads) {
    SingleGainScores out;
    out.draws = draws;
    // NaN remains the score of every family whose size is skipped below, and of all families if a
    // sampler fails.
    out.p.assign(spans.size(), std::numeric_limits<double>::quiet_NaN());
    std::vector<PatternSampler> samplers;
    std::vector<PatternRates> rates;
    for (const ScoreClass& c : classes) {
        samplers.emplace_back(tree, c.rho);
        if (!samplers.back().ok()) return out;
        rates.push_back(pattern_rates(tree, c.rho));
    }
    out.computed = true;
    // Families of one size share one set of draws, so the sampling cost grows with the number of
    // distinct sizes, not of families.
    std::map<int, std::vector<size_t>> by_size;
    for (size_t f = 0; f < spans.size(); ++f) by_size[spans[f].genomes].push_back(f);
    const std::vector<std::pair<const int, std::vector<size_t>>*> sizes = [&] {
        std::vector<std::pair<const int, std::vector<size_t>>*> list;
        for (auto& entry : by_size) list.push_back(&entry);
        return list;
    }();
    const int n = tree.leaves;
    // Each size draws from a generator of its own and writes only its own families' scores.
    run_replicates(static_cast<int>(sizes.size()), threads, [&](int index) {
        const int k = sizes[static_cast<size_t>(index)]->first;
        const std::vector<size_t>& families = sizes[static_cast<size_t>(index)]->second;
        if (k == n) {
            for (const size_t f : families) out.p[f] = 1.0;
            return;
        }
        // The classes' shares of the size's families, and where their origins lie.
        std::vector<long double> share;
        std::vector<std::vector<long double>> origins;
        long double total = 0.0L;
        for (size_t c = 0; c < classes.size(); ++c) {
            // Built once per size and class, since each draw would otherwise repeat the pass over
            // all nodes.
            origins.push_back(samplers[c].origin_cumulative(k));
            total += static_cast<long double>(classes[c].theta) * origins.back().back();
            // Running sums, as pick expects: classes contributing 3 and 1 are stored as {3, 4},
            // and u = 0.8 selects the second.
            share.push_back(total);
        }
        // Written as a negation so that a NaN total is turned away too.
        if (!(total > 0.0L) || draws < 1) return;
        GslRngHandle rng(gsl_rng_alloc(rng_type));
        // The seed is made from the size rather than the position in the list, so families of
        // other sizes do not change these draws.
        gsl_rng_set(rng.get(), replicate_seed(seed, k));
        std::vector<double> drawn;
        drawn.reserve(static_cast<size_t>(draws));
        for (int d = 0; d < draws; ++d) {
            const size_t c = pick(share, static_cast<long double>(gsl_rng_uniform(rng.get())));
            // A draw comes from one class but is scored under the whole mixture, as the observed
            // families are; otherwise the two could not be compared.
            drawn.push_back(
                log_mixture_intensity(classes, rates, samplers[c].draw(k, origins[c], rng.get())));
        }
        // Sorted once, so that each family needs only a binary search.
        std::sort(drawn.begin(), drawn.end());
        for (const size_t f : families) {
            const double own = log_mixture_intensity(classes, rates, spans[f]);
            // A draw of the same pattern, or of one as likely by symmetry, summed in another
            // order, counts as at most as likely.
            const double bound = own + 1e-9 * (1.0 + std::fabs(own));
            const auto below = std::upper_bound(drawn.begin(), drawn.end(), bound) - drawn.begin();
            // With 999 draws of which 49 are at most as likely, p = 50 / 1000 = 0.05. The smallest
            // possible score is 1 / (1 + draws), never 0.
            out.p[f] = (1.0 + static_cast<double>(below)) / (1.0 + draws);
        }
    });
    return out;
}

}  // namespace tavrigen

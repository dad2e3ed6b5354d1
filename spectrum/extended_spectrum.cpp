// spectrum/extended_spectrum.cpp -- the spectrum given a tree in long double.
#include "spectrum/extended_spectrum.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "parallel/thread_pool.h"
#include "spectrum/stretched_layout.h"
#include "spectrum/subtree_cut.h"

namespace tavrigen {

namespace {

// Entries read from long double arrays as they are.
struct WholeEntries {
    const long double* x;
    long double operator[](size_t i) const { return x[i]; }
};

// Entries each held as two doubles whose sum is the long double exactly (times 2^-shift where
// the entries span binades beyond double's: the scaling by a power of two is exact), read back
// by adding them in long double: on x87 two loads of 8 bytes and an addition take much less time
// than one load of 10 bytes, which the products of a convolution otherwise wait for.
template <bool kScaled>
struct SplitEntries {
    std::vector<double> high, low;
    long double unscale = 1.0L;  // 2^-shift
    long double operator[](size_t i) const {
        const long double v = static_cast<long double>(high[i]) + static_cast<long double>(low[i]);
        if constexpr (kScaled) return v * unscale;
        return v;
    }
};

// The binades of the smallest and the largest nonzero entry of x[0..n) (0 and 0 for none);
// false for a NaN or an infinity among them.
bool entry_binades(const long double* x, size_t n, int* lowest, int* highest) {
    long double smallest = 0.0L, largest = 0.0L;
    for (size_t i = 0; i < n; ++i) {
        const long double v = std::fabs(x[i]);
        if (!std::isfinite(v)) return false;
        if (v == 0.0L) continue;
        if (smallest == 0.0L || v < smallest) smallest = v;
        if (v > largest) largest = v;
    }
    *lowest = smallest == 0.0L ? 0 : std::ilogb(smallest);
    *highest = largest == 0.0L ? 0 : std::ilogb(largest);
    return true;
}

// x[0..n) times 2^shift into split, false where an entry does not come back whole. Every entry
// read back is checked against x, so a split that is used gives x's bits.
template <bool kScaled>
bool split_entries(const long double* x, size_t n, int shift, SplitEntries<kScaled>* split) {
    split->high.resize(n);
    split->low.resize(n);
    const long double scale = std::ldexp(1.0L, shift);
    split->unscale = std::ldexp(1.0L, -shift);
    for (size_t i = 0; i < n; ++i) {
        const long double v = kScaled ? x[i] * scale : x[i];
        const double high = static_cast<double>(v);
        const double low = static_cast<double>(v - static_cast<long double>(high));
        split->high[i] = high;
        split->low[i] = low;
        if ((*split)[i] != x[i]) return false;
    }
    return true;
}

// out[m] = the sum over i of a[i] * b[m - i] for m = first .. last - 1, each sum formed from 0
// with i going up: the order in which adding every product straight into its output forms it.
// Three outputs are summed side by side over the terms they share, each in its own register: in
// long double a sum cannot be split into lanes, but three chains of additions overlap (with four
// the x87 stack runs out of registers and the sums go through memory). The entry of b one output
// needs at i is the one the output before needed at i - 1: it is kept in a register for it, so
// that each term reads one entry of a and one of b. a and b give long double entries
// (WholeEntries or SplitEntries: the same values, so the same sums).
template <class A, class B>
void convolve_range(const A& a, size_t na, const B& b, size_t nb, size_t first, size_t last,
                    long double* out) {
    const size_t outputs = last;
    auto lowest = [nb](size_t m) { return m + 1 > nb ? m + 1 - nb : size_t{0}; };
    auto highest = [na](size_t m) { return m < na ? m : na - 1; };
    auto plain = [&](size_t m) {
        long double s = 0.0L;
        for (size_t i = lowest(m); i <= highest(m); ++i) s += a[i] * b[m - i];
        out[m] = s;
    };
    size_t m = first;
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
        long double b1 = b[m + 1 - from];  // b[m + 1 - i] and b[m + 2 - i] at i = from
        long double b2 = b[m + 2 - from];
        for (size_t i = from; i <= to; ++i) {
            const long double x = a[i];
            const long double b0 = b[m - i];
            s0 += x * b0;
            s1 += x * b1;
            s2 += x * b2;
            b2 = b1;
            b1 = b0;
        }
        for (size_t i = to + 1; i <= highest(m + 1); ++i) s1 += a[i] * b[m + 1 - i];
        for (size_t i = to + 1; i <= highest(m + 2); ++i) s2 += a[i] * b[m + 2 - i];
        out[m] = s0;
        out[m + 1] = s1;
        out[m + 2] = s2;
    }
    for (; m < outputs; ++m) plain(m);
}

// The convolution's outputs first .. last - 1 from a and b, split where both come back whole.
struct ConvolutionInputs {
    const long double* a;
    size_t na;
    const long double* b;
    size_t nb;
    enum { kWhole, kSplit, kScaled } form = kWhole;
    SplitEntries<false> split_a, split_b;
    SplitEntries<true> scaled_a, scaled_b;

    ConvolutionInputs(const long double* a_, size_t na_, const long double* b_, size_t nb_)
        : a(a_), na(na_), b(b_), nb(nb_) {
        // A short one is over sooner than its entries are split.
        constexpr size_t kSplitFrom = 8;
        // Each entry's low part, at most 11 bits 53 below its high part, stays a normal double.
        constexpr int kDoubleBinades = 1000;
        int low_a = 0, high_a = 0, low_b = 0, high_b = 0;
        if (std::min(na, nb) < kSplitFrom || !entry_binades(a, na, &low_a, &high_a) ||
            !entry_binades(b, nb, &low_b, &high_b))
            return;
        auto within = [&](int lowest, int highest) {
            return lowest >= -kDoubleBinades && highest <= kDoubleBinades;
        };
        if (within(low_a, high_a) && within(low_b, high_b)) {
            if (split_entries(a, na, 0, &split_a) && split_entries(b, nb, 0, &split_b)) form = kSplit;
            return;
        }
        // The smallest entry of each side moved up to 2^-kDoubleBinades, if its largest then stays
        // within reach.
        const int shift_a = std::max(0, -kDoubleBinades - low_a);
        const int shift_b = std::max(0, -kDoubleBinades - low_b);
        if (within(low_a + shift_a, high_a + shift_a) && within(low_b + shift_b, high_b + shift_b) &&
            split_entries(a, na, shift_a, &scaled_a) && split_entries(b, nb, shift_b, &scaled_b))
            form = kScaled;
    }

    void range(size_t first, size_t last, long double* out) const {
        switch (form) {
            case kSplit: convolve_range(split_a, na, split_b, nb, first, last, out); break;
            case kScaled: convolve_range(scaled_a, na, scaled_b, nb, first, last, out); break;
            case kWhole: convolve_range(WholeEntries{a}, na, WholeEntries{b}, nb, first, last, out); break;
        }
    }
};

// Convolutions of at least this many products are shared out by a team (a fraction of a
// millisecond each: more than waking the team costs); trees of fewer pairs of genomes keep
// to one thread.
constexpr double kSharedConvolution = 2e5;
constexpr double kTeamWork = 4e6;

// The whole convolution (na + nb - 1 outputs); with a team, a large one in pieces of outputs.
void convolve_into(const long double* a, size_t na, const long double* b, size_t nb, long double* out,
                   ThreadTeam* team) {
    const size_t outputs = na + nb - 1;
    const ConvolutionInputs inputs(a, na, b, nb);
    if (!team || static_cast<double>(na) * static_cast<double>(nb) < kSharedConvolution) {
        inputs.range(0, outputs, out);
        return;
    }
    constexpr size_t kPiece = 3 * 32;
    const std::function<void(size_t)> piece = [&](size_t p) {
        const size_t first = p * kPiece;
        inputs.range(first, std::min(outputs, first + kPiece), out);
    };
    team->share((outputs + kPiece - 1) / kPiece, piece);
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

// Work of a subtree whose root's distribution has `entries` entries: about the products of its
// convolutions, the pairs of its genomes.
double subtree_work(size_t entries) {
    return 0.5 * static_cast<double>(entries) * static_cast<double>(entries);
}

// Every distribution of the tree on a team: the tree is cut into subtrees of about equal work,
// which the team makes whole, one at a time, each node after its children; then the nodes above
// the cut, children first, their large convolutions shared out. A node's distribution is made
// from its children's alone, by the same steps whichever thread makes it, so the result is the
// one of a single thread.
template <class Make>
void make_on_team(const Tree& tree, const std::vector<const Node*>& order, const std::vector<size_t>& size,
                  ThreadTeam& team, Make& make) {
    std::vector<char> above(size.size(), 0);
    const std::vector<int> pieces = cut_into_subtrees(
        tree.index_of(order[0]), [&](int r) { return tree.index_of(tree[r].child1); },
        [&](int r) { return tree.index_of(tree[r].child2); },
        [&](int r) { return subtree_work(size[static_cast<size_t>(r)]); }, team.size(), &above);
    const std::function<void(size_t)> piece = [&](size_t p) {
        std::vector<long double> s1, s2;
        std::vector<const Node*> nodes, stack(1, &tree[pieces[p]]);
        // The subtree in pre-order; made backwards, each node after its children.
        while (!stack.empty()) {
            const Node* u = stack.back();
            stack.pop_back();
            nodes.push_back(u);
            if (u->child2) stack.push_back(u->child2);
            if (u->child1) stack.push_back(u->child1);
        }
        for (size_t i = nodes.size(); i-- > 0;) make(nodes[i], s1, s2, nullptr);
    };
    team.share(pieces.size(), piece);
    std::vector<long double> s1, s2;
    for (size_t i = order.size(); i-- > 0;) {
        if (above[static_cast<size_t>(tree.index_of(order[i]))]) make(order[i], s1, s2, &team);
    }
}

}  // namespace

namespace {

using LongDistribution = std::vector<long double>;

// The spectrum given the tree from the tree's records in breadth-first order: every node's
// distribution (made children first), then the gains node by node in that order.
class ExtendedSpectrum {
public:
    ExtendedSpectrum(const Tree& tree, long double rho, Threads threads)
        : tree_(tree), rho_(rho), size_(static_cast<size_t>(tree.node_count()), 0) {
        order_.assign(1, &tree[0]);
        for (size_t i = 0; i < order_.size(); ++i) {
            if (order_[i]->child1) order_.push_back(order_[i]->child1);
            if (order_[i]->child2) order_.push_back(order_[i]->child2);
        }
        for (size_t i = order_.size(); i-- > 0;) {
            const Node* v = order_[i];
            const bool leaf = !v->child1 && !v->child2;
            const size_t n1 = v->child1 ? size_[record(v->child1)] : 2;
            const size_t n2 = v->child2 ? size_[record(v->child2)] : (leaf ? 1 : 2);
            size_[record(v)] = n1 + n2 - 1;
            total_ += size_[record(v)];
        }
        // A small tree is made sooner than threads start.
        if (threads.usable() > 1 && subtree_work(size_[0]) >= kTeamWork) team_threads_ = threads;
    }

    // Every distribution at once: at[start[r] .. start[r] + size[r]) for record r.
    void all_kept(std::vector<long double>* out) {
        std::vector<size_t> start(size_.size(), 0);
        size_t next = 0;
        for (size_t i = order_.size(); i-- > 0;) {
            start[record(order_[i])] = next;
            next += size_[record(order_[i])];
        }
        // Every entry is written by its node's convolution before it is read.
        const std::unique_ptr<long double[]> at(new long double[total_]);
        auto dist = [&](size_t r) { return at.get() + start[r]; };
        auto make = [&](const Node* v, LongDistribution& s1, LongDistribution& s2, ThreadTeam* team) {
            this->make(v, dist, s1, s2, dist(record(v)), team);
        };
        LongDistribution s1, s2;
        if (team_) {
            make_on_team(tree_, order_, size_, *team_, make);
        } else {
            for (size_t i = order_.size(); i-- > 0;) make(order_[i], s1, s2, nullptr);
        }
        if (team_) {
            add_gains_on_team(dist, out);
        } else {
            add_gains(0, order_.size(), dist, out);
        }
    }

    // The same with memory for about `most` entries beyond the saves, in stretches of the order
    // (spectrum/stretched_layout.h).
    void in_stretches(size_t most, std::vector<long double>* out) {
        const int nodes = static_cast<int>(order_.size());
        std::vector<int> place(size_.size(), -1);  // each record's place in the order
        for (int i = 0; i < nodes; ++i) place[record(order_[static_cast<size_t>(i)])] = i;
        auto child_place = [&](const Node* c) { return c ? place[record(c)] : -1; };
        auto child1 = [&](int i) { return child_place(order_[static_cast<size_t>(i)]->child1); };
        auto child2 = [&](int i) { return child_place(order_[static_cast<size_t>(i)]->child2); };
        auto entries = [&](int i) { return size_[record(order_[static_cast<size_t>(i)])]; };
        LongDistribution s1, s2;
        auto make_at = [&](int i, auto& at) {
            auto dist = [&](size_t r) { return at(place[r]); };
            make(order_[static_cast<size_t>(i)], dist, s1, s2, at(i), team_);
            return true;
        };
        auto gain = [&](int i, const long double* d) { add_gain(static_cast<size_t>(i), d, out); };
        (void)make_in_stretches<long double>(nodes, child1, child2, entries, static_cast<double>(most),
                                             make_at, gain);
    }

    size_t total_entries() const { return total_; }

    // work() on the calling thread, with a team at its disposal while it runs when the tree is
    // worth one.
    template <class Work>
    void with_team(Work work) {
        with_thread_team(team_threads_, [&](ThreadTeam* team) {
            team_ = team;
            work();
            team_ = nullptr;
        });
    }

private:
    size_t record(const Node* v) const { return static_cast<size_t>(tree_.index_of(v)); }

    // The distribution of v into `into` from its children's (dist(record)).
    template <class Dist>
    void make(const Node* v, Dist& dist, LongDistribution& s1, LongDistribution& s2, long double* into,
              ThreadTeam* team) const {
        static const LongDistribution self = {0.0L, 1.0L};
        static const LongDistribution none = {1.0L};
        const bool leaf = !v->child1 && !v->child2;
        if (v->child1) {
            const size_t c = record(v->child1);
            side_from_child(v, v->child1, rho_, dist(c), size_[c], &s1);
        } else {
            s1 = self;
        }
        if (v->child2) {
            const size_t c = record(v->child2);
            side_from_child(v, v->child2, rho_, dist(c), size_[c], &s2);
        } else {
            s2 = leaf ? none : self;
        }
        convolve_into(s1.data(), s1.size(), s2.data(), s2.size(), into, team);
    }

    // The gains of the node at order[i], whose distribution is d, into out.
    void add_gain(size_t i, const long double* d, std::vector<long double>* out) const {
        const size_t n = out->size();
        const Node* v = order_[i];
        // A gene gained on v's branch survives to v with this weight; the root holds its own.
        long double w = 1.0L;
        if (v->parent)
            w = 1.0L - std::exp(-rho_ / 2.0L * static_cast<long double>(v->dist - v->parent->dist));
        const size_t r = record(v);
        for (size_t k = 1; k < size_[r] && k <= n; ++k) (*out)[k - 1] += w * d[k];
    }

    // The gains of the nodes order[from..to), in that order, into out.
    template <class Dist>
    void add_gains(size_t from, size_t to, Dist& dist, std::vector<long double>* out) const {
        for (size_t i = from; i < to; ++i) add_gain(i, dist(record(order_[i])), out);
    }

    // add_gains(0, nodes) with the classes shared out: each thread adds every node's gains, in
    // the order of the nodes, to the classes of its own pieces, so each class is the same sum.
    template <class Dist>
    void add_gains_on_team(Dist& dist, std::vector<long double>* out) const {
        const size_t n = out->size();
        const size_t nodes = order_.size();
        std::vector<long double> weight(nodes);
        std::vector<size_t> rec(nodes);
        constexpr size_t kNodesAPiece = 4096;
        team_->share((nodes + kNodesAPiece - 1) / kNodesAPiece, [&](size_t p) {
            for (size_t i = p * kNodesAPiece; i < std::min(nodes, (p + 1) * kNodesAPiece); ++i) {
                const Node* v = order_[i];
                long double w = 1.0L;
                if (v->parent)
                    w = 1.0L - std::exp(-rho_ / 2.0L * static_cast<long double>(v->dist - v->parent->dist));
                weight[i] = w;
                rec[i] = record(v);
            }
        });
        // Classes k = 1 .. kClassesAPiece in the first piece, which every node reaches; the nodes
        // with more entries than that, in order, for the others.
        constexpr size_t kClassesAPiece = 64;
        std::vector<size_t> large;
        for (size_t i = 0; i < nodes; ++i)
            if (size_[rec[i]] > kClassesAPiece + 1) large.push_back(i);
        const size_t pieces = (n + kClassesAPiece - 1) / kClassesAPiece;
        team_->share(pieces, [&](size_t p) {
            const size_t k0 = p * kClassesAPiece + 1;  // classes k0 .. k1 - 1
            const size_t k1 = std::min(n + 1, k0 + kClassesAPiece);
            auto add = [&](size_t i) {
                const size_t r = rec[i];
                const long double* d = dist(r);
                const long double w = weight[i];
                const size_t top = std::min(size_[r], k1);
                for (size_t k = k0; k < top; ++k) (*out)[k - 1] += w * d[k];
            };
            if (p == 0) {
                for (size_t i = 0; i < nodes; ++i) add(i);
            } else {
                for (size_t i : large) add(i);
            }
        });
    }

    const Tree& tree_;
    long double rho_;
    Threads team_threads_;        // none for a tree made sooner than a team starts
    ThreadTeam* team_ = nullptr;  // while with_team runs
    std::vector<const Node*> order_;
    std::vector<size_t> size_;  // entries of each record's distribution
    size_t total_ = 0;
};

}  // namespace

void tree_spectrum_extended(const Tree& tree, long double rho, std::vector<long double>* out, Threads threads,
                            size_t most_kept_entries) {
    out->assign(static_cast<size_t>(tree.leaves()), 0.0L);
    ExtendedSpectrum spectrum(tree, rho, threads);
    if (spectrum.total_entries() <= most_kept_entries) {
        spectrum.with_team([&] { spectrum.all_kept(out); });
        return;
    }
    // A deep tree (a caterpillar of n genomes holds some n^2 / 2 entries): stretches of about
    // the square root of entries times genomes, so that the stretch and the saves take about
    // as much memory each, and no longer than most_kept_entries.
    const double entries = static_cast<double>(spectrum.total_entries());
    const double stretch = std::min(std::sqrt(entries * static_cast<double>(tree.leaves()) / 2.0),
                                    static_cast<double>(most_kept_entries));
    spectrum.with_team([&] { spectrum.in_stretches(static_cast<size_t>(std::max(stretch, 1.0)), out); });
}

}  // namespace tavrigen

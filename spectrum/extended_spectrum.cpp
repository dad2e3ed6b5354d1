// spectrum/extended_spectrum.cpp -- the spectrum given a tree in long double.
#include "spectrum/extended_spectrum.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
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
    const double* high = nullptr;
    const double* low = nullptr;
    long double unscale = 1.0L;  // 2^-shift
    long double operator[](size_t i) const {
        const long double v = static_cast<long double>(high[i]) + static_cast<long double>(low[i]);
        if constexpr (kScaled) return v * unscale;
        return v;
    }
};

// The halves of SplitEntries, kept by whoever splits.
struct SplitStore {
    std::vector<double> high, low;
    // Room for n entries; grows only, so that storage used again is not filled again.
    void hold(size_t n) {
        if (high.size() < n) {
            high.resize(n);
            low.resize(n);
        }
    }
};

// The smallest and the largest magnitude of the nonzero entries of a stretch (0 for none), and
// whether every entry is finite: what the choice of a convolution's form looks at, gathered in
// parts and put together in any order (a minimum and a maximum are exact).
struct EntryRange {
    long double smallest = 0.0L;
    long double largest = 0.0L;
    bool finite = true;

    void note(const long double* x, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            const long double v = std::fabs(x[i]);
            if (!std::isfinite(v)) {
                finite = false;
                return;
            }
            if (v == 0.0L) continue;
            if (smallest == 0.0L || v < smallest) smallest = v;
            if (v > largest) largest = v;
        }
    }
    void take(const EntryRange& other) {
        finite = finite && other.finite;
        if (other.smallest != 0.0L && (smallest == 0.0L || other.smallest < smallest))
            smallest = other.smallest;
        if (other.largest > largest) largest = other.largest;
    }
    // The binades of the smallest and the largest (0 and 0 for none); false for a NaN or an
    // infinity among the entries.
    bool binades(int* lowest, int* highest) const {
        if (!finite) return false;
        *lowest = smallest == 0.0L ? 0 : std::ilogb(smallest);
        *highest = largest == 0.0L ? 0 : std::ilogb(largest);
        return true;
    }
};

// x[from..to) times 2^shift into store, false where an entry does not come back whole. Every
// entry read back is checked against x, so a split that is used gives x's bits.
template <bool kScaled>
bool split_entries(const long double* x, size_t from, size_t to, int shift, SplitStore* store) {
    const long double scale = std::ldexp(1.0L, shift);
    SplitEntries<kScaled> read;
    read.high = store->high.data();
    read.low = store->low.data();
    read.unscale = std::ldexp(1.0L, -shift);
    for (size_t i = from; i < to; ++i) {
        const long double v = kScaled ? x[i] * scale : x[i];
        const double high = static_cast<double>(v);
        const double low = static_cast<double>(v - static_cast<long double>(high));
        store->high[i] = high;
        store->low[i] = low;
        if (read[i] != x[i]) return false;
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

// Entries split into stretches of this many on a team.
constexpr size_t kSplitStretch = 512;

// The convolution's outputs first .. last - 1 from a and b, split where both come back whole.
// The form is chosen from the entries' binades alone and kept only where every entry of both
// comes back whole, so it does not depend on how the splitting is shared out.
struct ConvolutionInputs {
    const long double* a;
    size_t na;
    const long double* b;
    size_t nb;
    enum { kWhole, kSplit, kScaled } form = kWhole;
    SplitEntries<false> split_a, split_b;
    SplitEntries<true> scaled_a, scaled_b;

    // On the calling thread, into stores of its own.
    ConvolutionInputs(const long double* a_, size_t na_, const long double* b_, size_t nb_)
        : a(a_), na(na_), b(b_), nb(nb_) {
        if (std::min(na, nb) < kSplitFrom) return;
        EntryRange range_a, range_b;
        range_a.note(a, na);
        range_b.note(b, nb);
        choose(range_a, range_b, nullptr);
    }

    // With the entries' ranges known and both already split without a shift into store_a and
    // store_b (whole: whether every entry came back whole), any other splitting shared out by team.
    ConvolutionInputs(const long double* a_, size_t na_, const long double* b_, size_t nb_,
                      const EntryRange& range_a, const EntryRange& range_b, SplitStore* store_a,
                      SplitStore* store_b, bool whole, ThreadTeam* team)
        : a(a_), na(na_), b(b_), nb(nb_), store_a_(store_a), store_b_(store_b), split_whole_(whole) {
        if (std::min(na, nb) < kSplitFrom) return;
        choose(range_a, range_b, team);
    }

    ConvolutionInputs(const ConvolutionInputs&) = delete;
    ConvolutionInputs& operator=(const ConvolutionInputs&) = delete;

    // Entries are split without a shift where a convolution is this long or longer.
    static constexpr size_t kSplitFrom = 8;

    void range(size_t first, size_t last, long double* out) const {
        switch (form) {
            case kSplit: convolve_range(split_a, na, split_b, nb, first, last, out); break;
            case kScaled: convolve_range(scaled_a, na, scaled_b, nb, first, last, out); break;
            case kWhole: convolve_range(WholeEntries{a}, na, WholeEntries{b}, nb, first, last, out); break;
        }
    }

private:
    // Each entry's low part, at most 11 bits 53 below its high part, stays a normal double.
    static constexpr int kDoubleBinades = 1000;

    void choose(const EntryRange& range_a, const EntryRange& range_b, ThreadTeam* team) {
        int low_a = 0, high_a = 0, low_b = 0, high_b = 0;
        if (!range_a.binades(&low_a, &high_a) || !range_b.binades(&low_b, &high_b)) return;
        auto within = [&](int lowest, int highest) {
            return lowest >= -kDoubleBinades && highest <= kDoubleBinades;
        };
        if (!store_a_) {
            store_a_ = &own_a_;
            store_b_ = &own_b_;
        }
        if (within(low_a, high_a) && within(low_b, high_b)) {
            const bool whole = split_whole_.has_value() ? *split_whole_ : split_both<false>(0, 0, team);
            if (whole) {
                form = kSplit;
                split_a = entries<false>(*store_a_, 0);
                split_b = entries<false>(*store_b_, 0);
            }
            return;
        }
        // The smallest entry of each side moved up to 2^-kDoubleBinades, if its largest then stays
        // within reach.
        const int shift_a = std::max(0, -kDoubleBinades - low_a);
        const int shift_b = std::max(0, -kDoubleBinades - low_b);
        if (within(low_a + shift_a, high_a + shift_a) && within(low_b + shift_b, high_b + shift_b) &&
            split_both<true>(shift_a, shift_b, team)) {
            form = kScaled;
            scaled_a = entries<true>(*store_a_, shift_a);
            scaled_b = entries<true>(*store_b_, shift_b);
        }
    }

    template <bool kScaled>
    static SplitEntries<kScaled> entries(const SplitStore& store, int shift) {
        SplitEntries<kScaled> e;
        e.high = store.high.data();
        e.low = store.low.data();
        e.unscale = std::ldexp(1.0L, -shift);
        return e;
    }

    // a and b split (a first, b only where all of a comes back whole, as on one thread: the
    // answer is the same either way), on team in stretches where there is one.
    template <bool kScaled>
    bool split_both(int shift_a, int shift_b, ThreadTeam* team) {
        store_a_->hold(na);
        store_b_->hold(nb);
        if (!team) {
            return split_entries<kScaled>(a, 0, na, shift_a, store_a_) &&
                   split_entries<kScaled>(b, 0, nb, shift_b, store_b_);
        }
        const size_t stretches_a = (na + kSplitStretch - 1) / kSplitStretch;
        const size_t stretches = stretches_a + (nb + kSplitStretch - 1) / kSplitStretch;
        std::atomic<bool> whole{true};
        team->share(stretches, [&](size_t p) {
            const bool of_a = p < stretches_a;
            const size_t first = (of_a ? p : p - stretches_a) * kSplitStretch;
            const size_t size = of_a ? na : nb;
            const bool ok = split_entries<kScaled>(of_a ? a : b, first, std::min(size, first + kSplitStretch),
                                                   of_a ? shift_a : shift_b, of_a ? store_a_ : store_b_);
            if (!ok) whole.store(false);
        });
        return whole.load();
    }

    SplitStore* store_a_ = nullptr;
    SplitStore* store_b_ = nullptr;
    SplitStore own_a_, own_b_;
    std::optional<bool> split_whole_;  // the split without a shift, made before
};

// Convolutions of at least this many products are shared out by a team (a fraction of a
// millisecond each: more than waking the team costs); trees of fewer pairs of genomes keep
// to one thread.
constexpr double kSharedConvolution = 5e4;
constexpr double kTeamWork = 4e6;

// The outputs of a convolution shared out by a team, in pieces of a multiple of three outputs
// (summed side by side) of about an eighth of a thread's share of the products each, but not
// so small that taking a piece costs more than making it. Each output is summed as on one
// thread whatever the pieces.
void convolve_on_team(const ConvolutionInputs& inputs, long double* out, ThreadTeam& team) {
    const size_t outputs = inputs.na + inputs.nb - 1;
    constexpr double kLeastPiece = 4096;  // products
    const double products = static_cast<double>(inputs.na) * static_cast<double>(inputs.nb);
    const double per_output = products / static_cast<double>(outputs);
    const double wanted = std::max(kLeastPiece, products / (8.0 * team.size()));
    const size_t piece_outputs = 3 * std::max<size_t>(1, static_cast<size_t>(wanted / per_output / 3.0));
    team.share((outputs + piece_outputs - 1) / piece_outputs, [&](size_t p) {
        const size_t first = p * piece_outputs;
        inputs.range(first, std::min(outputs, first + piece_outputs), out);
    });
}

// The whole convolution (na + nb - 1 outputs); with a team, a large one in pieces of outputs.
void convolve_into(const long double* a, size_t na, const long double* b, size_t nb, long double* out,
                   ThreadTeam* team) {
    const ConvolutionInputs inputs(a, na, b, nb);
    if (!team || static_cast<double>(na) * static_cast<double>(nb) < kSharedConvolution) {
        inputs.range(0, na + nb - 1, out);
        return;
    }
    convolve_on_team(inputs, out, *team);
}

// The weight with which a gene present at c survives to the parent end of c's branch, v.
long double branch_survival(const Node* v, const Node* c, long double rho) {
    return std::exp(-rho / 2.0L * static_cast<long double>(c->dist - v->dist));
}

// side[from..to) of side_from_child for the survival e: lost on the branch, or spread as at c.
void side_entries(long double e, const long double* at_child, size_t from, size_t to, long double* side) {
    for (size_t i = from; i < to; ++i) side[i] = e * at_child[i];
    if (from == 0 && to > 0) side[0] += 1.0L - e;
}

// A gene present at the parent end of c's branch: lost on it, or spread as at c (whose
// distribution has `size` entries), into side.
void side_from_child(const Node* v, const Node* c, long double rho, const long double* at_child, size_t size,
                     std::vector<long double>* side) {
    side->resize(size);
    side_entries(branch_survival(v, c, rho), at_child, 0, size, side->data());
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
              ThreadTeam* team) {
        if (team && v->child1 && v->child2 &&
            static_cast<double>(size_[record(v->child1)]) * static_cast<double>(size_[record(v->child2)]) >=
                kSharedConvolution) {
            make_shared(v, dist(record(v->child1)), dist(record(v->child2)), into, *team);
            return;
        }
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

    // make() of a node with two children on a team: both sides made, their entries' ranges noted
    // and the entries split without a shift (what nearly every convolution reads), stretch by
    // stretch on the thread that made them; then the convolution shared out. Every entry is made
    // by the same steps as on one thread, and the split is used only where the choice made on one
    // thread takes it. Only the calling thread comes here, so the stores are its own.
    void make_shared(const Node* v, const long double* at1, const long double* at2, long double* into,
                     ThreadTeam& team) {
        const size_t n1 = size_[record(v->child1)];
        const size_t n2 = size_[record(v->child2)];
        const long double e1 = branch_survival(v, v->child1, rho_);
        const long double e2 = branch_survival(v, v->child2, rho_);
        if (side1_.size() < n1) side1_.resize(n1);
        if (side2_.size() < n2) side2_.resize(n2);
        const bool split = std::min(n1, n2) >= ConvolutionInputs::kSplitFrom;
        if (split) {
            split1_.hold(n1);
            split2_.hold(n2);
        }
        const size_t stretches1 = (n1 + kSplitStretch - 1) / kSplitStretch;
        const size_t stretches = stretches1 + (n2 + kSplitStretch - 1) / kSplitStretch;
        ranges_.assign(stretches, EntryRange{});
        std::atomic<bool> whole{true};
        team.share(stretches, [&](size_t p) {
            const bool first_side = p < stretches1;
            const size_t from = (first_side ? p : p - stretches1) * kSplitStretch;
            const size_t to = std::min(first_side ? n1 : n2, from + kSplitStretch);
            long double* side = first_side ? side1_.data() : side2_.data();
            side_entries(first_side ? e1 : e2, first_side ? at1 : at2, from, to, side);
            ranges_[p].note(side + from, to - from);
            if (split && !split_entries<false>(side, from, to, 0, first_side ? &split1_ : &split2_))
                whole.store(false);
        });
        EntryRange range1, range2;
        for (size_t p = 0; p < stretches; ++p) (p < stretches1 ? range1 : range2).take(ranges_[p]);
        const ConvolutionInputs inputs(side1_.data(), n1, side2_.data(), n2, range1, range2, &split1_,
                                       &split2_, whole.load(), &team);
        convolve_on_team(inputs, into, team);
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
        constexpr size_t kNodesAPiece = 1024;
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
        // Every node reaches the first classes, few the later ones: the classes below
        // kClassesAPiece + 1 in pieces that double in width (1, 2-3, 4-7, ...), each taking
        // every node; the later ones kClassesAPiece a piece, each taking the nodes with more
        // entries than that, in order.
        constexpr size_t kClassesAPiece = 64;
        std::vector<size_t> large;
        for (size_t i = 0; i < nodes; ++i)
            if (size_[rec[i]] > kClassesAPiece + 1) large.push_back(i);
        std::vector<size_t> first_class(1, 1);  // piece p: classes first_class[p] .. first_class[p + 1] - 1
        while (first_class.back() <= n) {
            const size_t k0 = first_class.back();
            first_class.push_back(k0 <= kClassesAPiece ? std::min(2 * k0, kClassesAPiece + 1)
                                                       : k0 + kClassesAPiece);
        }
        team_->share(first_class.size() - 1, [&](size_t p) {
            const size_t k0 = first_class[p];
            const size_t k1 = std::min(n + 1, first_class[p + 1]);
            auto add = [&](size_t i) {
                const size_t r = rec[i];
                const long double* d = dist(r);
                const long double w = weight[i];
                const size_t top = std::min(size_[r], k1);
                for (size_t k = k0; k < top; ++k) (*out)[k - 1] += w * d[k];
            };
            if (k0 <= kClassesAPiece) {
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
    // make_shared's stores, grown only.
    std::vector<long double> side1_, side2_;
    std::vector<EntryRange> ranges_;
    SplitStore split1_, split2_;
};

}  // namespace

bool extended_spectrum_shared(int leaves) {
    // The root's distribution has leaves + 1 entries.
    return subtree_work(static_cast<size_t>(leaves) + 1) >= kTeamWork;
}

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

// spectrum/flat_tree_spectrum.cpp -- the spectrum given a tree rooted at a leaf, over flat
// arrays in pre-order, with the float operations of tree_conditional.cpp.
//
// What the records' recursion forms, and what is formed here in its stead:
//  - a leaf's distribution is the convolution of (0, 1) with (1): (1*0 + 0, 1*1 + 0) = (+0, 1);
//  - the side from a leaf child is (e*0, e*1) with (1 - e) added to entry 0: for a finite
//    e >= 0 that is (1 - e, e) exactly (e*0 is +0, and 1 - e is never -0); a non-finite e
//    sends the whole calculation to the full arrays, so its values do not matter;
//  - the side from any child is not finite somewhere exactly when e or the child's
//    distribution is not (e*x and (1 - e) + e*x are not finite when e or x is not), so one
//    pass over the side tells what the records' two passes tell;
//  - the gain weight of a node is 1 - e with the e of its side, the same expression of the
//    same operands.
#include "spectrum/flat_tree_spectrum.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <vector>

#include "parallel/thread_pool.h"
#include "spectrum/convolution.h"
#include "spectrum/stretched_layout.h"
#include "spectrum/subtree_cut.h"

namespace tavrigen {

void FlatRootedTree::reset(int n, int places) {
    leaves = n;
    const size_t np = static_cast<size_t>(places);
    child1.assign(np, -1);
    child2.assign(np, -1);
    dist.resize(np);
    above.resize(np);
}

bool FlatRootedTree::from_records(const Tree& tree) {
    const int records = tree.node_count();
    reset(tree.leaves(), records);
    if (records == 0) return false;
    const Node* root = &tree[0];
    if (root->parent) return false;
    stack_.resize(static_cast<size_t>(records) + 1);
    Pending* stack = stack_.data();
    int depth = 0;
    stack[depth++] = Pending{root, -1, false};
    int p = 0;
    while (depth > 0) {
        const Pending x = stack[--depth];
        if (p >= records) return false;
        const Node* v = x.node;
        const size_t k = static_cast<size_t>(p);
        dist[k] = v->dist;
        if (x.parent < 0) {
            above[k] = 0.0f;
        } else {
            const size_t q = static_cast<size_t>(x.parent);
            above[k] = v->dist - dist[q];
            (x.second ? child2 : child1)[q] = p;
        }
        if (v->child1 && v->child1 == v->child2) return false;
        // A node reached twice is the child of two nodes, or twice the child of one: the
        // parent links catch the first, the test above the second.
        if (v->child2) {
            if (v->child2->parent != v) return false;
            stack[depth++] = Pending{v->child2, p, true};
        }
        if (v->child1) {
            if (v->child1->parent != v) return false;
            stack[depth++] = Pending{v->child1, p, false};
        }
        ++p;
    }
    const size_t np = static_cast<size_t>(p);
    child1.resize(np);
    child2.resize(np);
    dist.resize(np);
    above.resize(np);
    return true;
}

namespace {

typedef float F32x4 __attribute__((vector_size(16)));
typedef int I32x4 __attribute__((vector_size(16)));

// The plain loop of convolution.cpp for outputs lo..hi: out[m] sums side2[m-i] * side1[i] from
// s = 0.0f, i ascending, over the i inside both arrays.
void plain_outputs(const float* side1, int n1, const float* side2, int n2, int lo, int hi, float* out) {
    for (int m = lo; m <= hi; ++m) {
        const int first = m - (n2 - 1) > 0 ? m - (n2 - 1) : 0;
        const int last = m < n1 - 1 ? m : n1 - 1;
        float s = 0.0f;
        for (int i = first; i <= last; ++i) s = side2[m - i] * side1[i] + s;
        out[m] = s;
    }
}

// The same for the few outputs that convolve_distributions gives the plain loop. The outputs
// with every term of the shorter array (short - 1 <= m <= long - 1) run four at a time, each
// lane its own output summing the same terms in the same order: side1's index ascending, which
// is side2's descending. Only the few at either end, with fewer terms, run one by one.
void few_outputs(const float* side1, int n1, const float* side2, int n2, int top, float* out) {
    const int shorter = n1 < n2 ? n1 : n2;
    const int longer = n1 < n2 ? n2 : n1;
    const int lo = shorter - 1;
    const int hi = longer - 1 < top ? longer - 1 : top;
    if (hi - lo + 1 < 4) {
        plain_outputs(side1, n1, side2, n2, 0, top, out);
        return;
    }
    plain_outputs(side1, n1, side2, n2, 0, lo - 1, out);
    int m = lo;
    if (n1 <= n2) {
        // i = 0..n1-1 for every output: side1[i] times side2[m - i].
        for (; m + 3 <= hi; m += 4) {
            F32x4 s = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int i = 0; i < n1; ++i) {
                const F32x4 x = {side1[i], side1[i], side1[i], side1[i]};
                F32x4 y;
                std::memcpy(&y, side2 + m - i, sizeof y);
                s = y * x + s;
            }
            std::memcpy(out + m, &s, sizeof s);
        }
    } else {
        // i = m-(n2-1)..m: side2[j] times side1[m - j], j from n2-1 down to 0.
        for (; m + 3 <= hi; m += 4) {
            F32x4 s = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int j = n2 - 1; j >= 0; --j) {
                const F32x4 y = {side2[j], side2[j], side2[j], side2[j]};
                F32x4 x;
                std::memcpy(&x, side1 + m - j, sizeof x);
                s = y * x + s;
            }
            std::memcpy(out + m, &s, sizeof s);
        }
    }
    plain_outputs(side1, n1, side2, n2, m, top, out);
}

// Below this many outputs convolve_distributions runs the plain loop (kFewOutputs there).
constexpr int kFewOutputs = 40;

// out[j] = w * dist[j] + out[j] for j < count, four lanes at a time: each lane its own
// product and addition, as the scalar loop forms them.
void add_weighted(float w, const float* dist, int count, float* out) {
    int j = 0;
    if (count >= 4) {
        F32x4 wv = {w, w, w, w};
        for (; j + 4 <= count; j += 4) {
            F32x4 d, o;
            std::memcpy(&d, dist + j, sizeof d);
            std::memcpy(&o, out + j, sizeof o);
            o = wv * d + o;
            std::memcpy(out + j, &o, sizeof o);
        }
    }
    for (; j < count; ++j) out[j] = w * dist[j] + out[j];
}

// side[i] = e * dist[i] for i < m (m >= 1), then (1 - e) added to side[0]; false when an entry
// of the side is not finite (the exponent bits all set). An entry 0 that was not finite before
// the addition is not finite after it, so checking it before as well changes nothing.
bool scaled_side(float e, const float* dist, int m, float* side) {
    constexpr int kExponent = 0x7f800000;
    int i = 0;
    I32x4 bad = {0, 0, 0, 0};
    const F32x4 ev = {e, e, e, e};
    const I32x4 exponent = {kExponent, kExponent, kExponent, kExponent};
    for (; i + 4 <= m; i += 4) {
        F32x4 d;
        std::memcpy(&d, dist + i, sizeof d);
        const F32x4 x = ev * d;
        std::memcpy(side + i, &x, sizeof x);
        I32x4 b;
        std::memcpy(&b, &x, sizeof b);
        bad |= (b & exponent) == exponent;
    }
    bool finite = (bad[0] | bad[1] | bad[2] | bad[3]) == 0;
    for (; i < m; ++i) {
        side[i] = e * dist[i];
        finite = finite && std::isfinite(side[i]);
    }
    side[0] = (1.0f - e) + side[0];
    return finite && std::isfinite(side[0]);
}

}  // namespace

// Convolutions of at least this many products are shared out by a team (a fifth of a
// millisecond on one thread, more than waking the team costs), in parts of at least a quarter
// of that.
constexpr double kSharedProducts = 1e6;

// out = the convolution of a (n1 entries) and b (n2) up to count, its outputs shared out by
// the team in parts, each output made as by one thread.
void convolve_on_team(const float* a, int n1, const float* b, int n2, int count, float* out,
                      ThreadTeam& team) {
    const int outputs = convolution_top(n1, n2, count) + 1;
    const double products = static_cast<double>(n1) * static_cast<double>(n2);
    const int wanted = static_cast<int>(std::min(4.0 * team.size(), products / (kSharedProducts / 4.0)));
    const int parts = std::max(wanted, 1);
    const int groups = (outputs + kConvolutionGroup - 1) / kConvolutionGroup;
    const int part = ((groups + parts - 1) / parts) * kConvolutionGroup;  // outputs a part
    team.share(static_cast<size_t>((outputs + part - 1) / part), [&](size_t k) {
        const int first = static_cast<int>(k) * part;
        convolve_distribution_outputs(a, n1, b, n2, count, first, first + part - 1, out);
    });
}

// Trees with fewer entries than this in all (a coalescent tree of fewer than some 6000 genomes,
// about a millisecond on one thread) are made sooner than parked threads wake and share out
// their subtrees.
constexpr double kCutEntries = 1e5;

// Every place's distribution on the threads given: the places of a subtree are a stretch of the
// pre-order, so the tree is cut into stretches (subtrees of about equal entries, the largest
// split further), made side by side, each backwards with side rows of its own; then the places
// above the cut, backwards, on the calling thread, their large convolutions shared out by a
// team. False when a value is not finite.
template <class Make>
bool make_on_threads(const FlatRootedTree& tree, const int* size, size_t row, Threads given, Make& make) {
    const int threads = given.usable();
    const int places = tree.places();
    // Places of each subtree, children first.
    std::vector<int> span(static_cast<size_t>(places), 1);
    for (int p = places - 1; p >= 0; --p) {
        if (tree.child1[static_cast<size_t>(p)] >= 0)
            span[static_cast<size_t>(p)] += span[static_cast<size_t>(tree.child1[static_cast<size_t>(p)])];
        if (tree.child2[static_cast<size_t>(p)] >= 0)
            span[static_cast<size_t>(p)] += span[static_cast<size_t>(tree.child2[static_cast<size_t>(p)])];
    }
    // A subtree's work grows with its genomes squared, and its root's entries are its genomes.
    auto work = [&](int p) { return static_cast<double>(size[p]) * static_cast<double>(size[p]); };
    std::vector<char> above(static_cast<size_t>(places), 0);
    const std::vector<int> pieces = cut_into_subtrees(
        0, [&](int p) { return tree.child1[static_cast<size_t>(p)]; },
        [&](int p) { return tree.child2[static_cast<size_t>(p)]; }, work, threads, &above);
    std::atomic<size_t> next{0};
    std::atomic<bool> finite{true};
    auto run = [&] {
        std::vector<float> a(row), b(row);
        for (size_t i = next++; i < pieces.size() && finite.load(); i = next++) {
            const int first = pieces[i];
            for (int p = first + span[static_cast<size_t>(first)] - 1; p >= first; --p) {
                if (!make(p, a.data(), b.data(), nullptr)) {
                    finite.store(false);
                    break;
                }
            }
        }
    };
    const size_t most = std::min(static_cast<size_t>(threads), pieces.size());
    given.pool->run_beside(
        static_cast<int>(most) - 1, [&](int) { run(); }, run);
    if (!finite.load()) return false;
    std::vector<float> a(row), b(row);
    bool made = true;
    with_thread_team(given, [&](ThreadTeam* team) {
        for (int p = places - 1; p >= 0 && made; --p) {
            if (above[static_cast<size_t>(p)]) made = make(p, a.data(), b.data(), team);
        }
    });
    return made;
}

FlatSpectrumStatus flat_tree_spectrum(const FlatRootedTree& tree, float rho, double keep_all_entries,
                                      FlatSpectrumWorkspace& ws, float* out, Threads threads) {
    const int count = tree.leaves;
    const int places = tree.places();
    const size_t np = static_cast<size_t>(places);
    const int* child1 = tree.child1.data();
    const int* child2 = tree.child2.data();
    if (ws.size.size() < np) {
        ws.size.resize(np);
        ws.offset.resize(np);
        ws.survival.resize(np);
    }
    int* size = ws.size.data();
    // Sizes children first, as the convolutions make them: min(n1 + n2 - 2, count) + 1.
    double total = 0.0;
    for (int p = places - 1; p >= 0; --p) {
        const int c1 = child1[p];
        const int c2 = child2[p];
        const int n1 = c1 >= 0 ? size[c1] : 2;
        const int n2 = c2 >= 0 ? size[c2] : (c1 < 0 ? 1 : 2);
        size[p] = convolution_top(n1, n2, count) + 1;
        total += static_cast<double>(size[p]);
    }
    const size_t row = static_cast<size_t>(count) + 2;
    if (ws.side_a.size() < row) {
        ws.side_a.resize(row);
        ws.side_b.resize(row);
    }
    float* survival = ws.survival.data();
    const float* above = tree.above.data();
    const float factor = (-rho) / 2.0f;

    // The side of a node from child c into side, at(q) being where place q's distribution lies:
    // false when a value is not finite.
    auto side_from = [&](int c, float* side, auto& at) {
        const float e = expf(factor * above[c]);
        survival[c] = e;
        if (child1[c] < 0 && child2[c] < 0) {
            side[0] = 1.0f - e;
            side[1] = e;
            return std::isfinite(e);
        }
        return scaled_side(e, at(c), size[c], side);
    };
    // The distribution of place p from its children's, into at(p), with side rows a and b, a
    // large convolution shared out by the team when there is one: false when a value is not
    // finite.
    auto make = [&](int p, float* a, float* b, auto& at, ThreadTeam* team) {
        const int c1 = child1[p];
        const int c2 = child2[p];
        float* merged = at(p);
        if (c1 < 0 && c2 < 0) {
            merged[0] = 0.0f;
            merged[1] = 1.0f;
            return true;
        }
        int n1 = 2;
        int n2 = 2;
        if (c1 >= 0) {
            if (!side_from(c1, a, at)) return false;
            n1 = size[c1];
        } else {
            // the side stands for the node itself, counted once
            a[0] = 0.0f;
            a[1] = 1.0f;
        }
        if (c2 >= 0) {
            if (!side_from(c2, b, at)) return false;
            n2 = size[c2];
        } else {
            b[0] = 0.0f;
            b[1] = 1.0f;
        }
        const int top = size[p] - 1;
        if (top < kFewOutputs)
            few_outputs(a, n1, b, n2, top, merged);
        else if (team != nullptr && static_cast<double>(n1) * static_cast<double>(n2) >= kSharedProducts)
            convolve_on_team(a, n1, b, n2, count, merged, *team);
        else
            convolve_distributions(a, n1, b, n2, count, merged);
        return true;
    };

    // The gains in pre-order; out is set only once every distribution has been found finite.
    bool started = false;
    auto add_gain = [&](int p, const float* dist) {
        if (!started) {
            for (int k = 0; k < count; ++k) out[k] = 0.0f;
            started = true;
        }
        const float w = p == 0 ? 1.0f : 1.0f - survival[p];
        add_weighted(w, dist + 1, size[p] - 1 < count ? size[p] - 1 : count, out);
    };
    if (total > keep_all_entries) {
        // A save about every `stretch` entries made: the stretch and the saves then take about
        // as much memory each.
        const double stretch = std::max(keep_all_entries / 16.0, std::sqrt(2.0 * (count + 1.0) * total));
        float* a = ws.side_a.data();
        float* b = ws.side_b.data();
        auto make_at = [&](int p, auto& at) { return make(p, a, b, at, nullptr); };
        const bool finite = make_in_stretches<float>(
            places, [child1](int p) { return child1[p]; }, [child2](int p) { return child2[p]; },
            [size](int p) { return size[p]; }, stretch, make_at, add_gain);
        return finite ? FlatSpectrumStatus::kDone : FlatSpectrumStatus::kNotFinite;
    }

    // Every distribution kept, back to back in pre-order.
    size_t* offset = ws.offset.data();
    size_t at = 0;
    for (size_t p = 0; p < np; ++p) {
        offset[p] = at;
        at += static_cast<size_t>(size[p]);
    }
    if (ws.kept.size() < at) ws.kept.resize(at);
    float* kept = ws.kept.data();
    auto kept_at = [kept, offset](int p) { return kept + offset[p]; };
    auto make_kept = [&](int p, float* a, float* b, ThreadTeam* team) {
        return make(p, a, b, kept_at, team);
    };
    if (threads.usable() > 1 && total >= kCutEntries) {
        if (!make_on_threads(tree, size, row, threads, make_kept)) return FlatSpectrumStatus::kNotFinite;
    } else {
        for (int p = places - 1; p >= 0; --p) {
            if (!make_kept(p, ws.side_a.data(), ws.side_b.data(), nullptr))
                return FlatSpectrumStatus::kNotFinite;
        }
    }
    for (int p = 0; p < places; ++p) add_gain(p, kept_at(p));
    return FlatSpectrumStatus::kDone;
}

}  // namespace tavrigen

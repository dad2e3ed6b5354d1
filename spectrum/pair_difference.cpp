// spectrum/pair_difference.cpp -- the expected number of gene families in which two genomes of
// the tree differ, averaged over all pairs.
#include "spectrum/pair_difference.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "parallel/run_pool.h"
#include "tree/leaf_distances.h"

namespace tavrigen {

namespace {

// Just under half the float step above s (s positive, finite, not the largest float), else -1:
// a term from 0 up to below it, added to s in double and the sum rounded to float, leaves s as
// it is (the margin of 2^-20 of the step keeps the double sum's own rounding from reaching the
// tie). Once the running sum has grown that large against the terms (a float sum of some n^2 / 2
// terms stops growing long before the end), the pairs still to come add nothing.
double still_step(float s) {
    if (!(s > 0.0f) || !std::isfinite(s)) return -1.0;
    // The next float up: a positive finite float's bits plus one.
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    ++bits;
    float next;
    std::memcpy(&next, &bits, sizeof next);
    if (!std::isfinite(next)) return -1.0;
    return (static_cast<double>(next) - static_cast<double>(s)) * 0.5 * (1.0 - 0x1p-20);
}

// Genomes from which the pair term is worth threads.
constexpr int kThreadedPairs = 2000;

// The pairs (i, j), first <= i < j < count.
long long pairs_from(int first, int count) {
    const long long m = count - first;
    return m * (m - 1) / 2;
}

// True when no term from 0 to 2 theta/rho can change the sum any more (rho > 0): `step` is the
// sum's still_step when the last term left it as it was, and -1 when it changed it.
bool step_settled(double step, double twothetaoverrho, bool rho_positive) {
    return step >= 0.0 && rho_positive && twothetaoverrho >= 0.0 && twothetaoverrho < step;
}

// The flat copy's groups of rootings on threads: group g (leaves 8g .. 8g+7) is rooted by a
// worker, on a flat copy of its own, which writes the terms of its pairs, in the order of the
// sum, into the group's slot; the calling thread adds the slots' terms group after group, a few
// groups behind the workers. Once the sum has settled on a tree whose distances are all 0 or
// more, the pairs still to come are only counted, as on one thread, and the workers stop.
float pair_sum_on_threads(const LeafDistances& model, const Tree& tree, int count, double twothetaoverrho,
                          double half_rho, bool rho_positive, Threads threads, long long* pairs) {
    const int lanes = LeafDistances::kLanes;
    const int groups = (count - 1 + lanes - 1) / lanes;
    const RunPool pool(threads.usable(), 1, threads.pool);
    std::vector<std::vector<double>> terms(static_cast<size_t>(pool.slots()));
    // Each worker's copy is made on its own thread, where its pages then are.
    std::vector<std::unique_ptr<LeafDistances>> flats(static_cast<size_t>(pool.workers()));
    // The running sum on a cache line of its own: the workers write next to the caller's frame.
    struct alignas(64) Sum {
        float value = 0.0f;
        bool settled = false;
        long long pairs = 0;
    } sum;
    pool.run(
        0, groups,
        [&, count, twothetaoverrho, half_rho](int g, int slot, int worker) {
            std::unique_ptr<LeafDistances>& flat = flats[static_cast<size_t>(worker)];
            if (!flat) flat = std::make_unique<LeafDistances>(tree);
            const int first = g * lanes;
            const int group = count - 1 - first < lanes ? count - 1 - first : lanes;
            std::vector<double>& out = terms[static_cast<size_t>(slot)];
            out.clear();
            flat->root_at_leaves(first, group);
            for (int l = 0; l < group; ++l) {
                for (int j = first + l + 1; j < count; ++j) {
                    const double exponent = static_cast<double>(flat->distance(l, j)) * half_rho;
                    out.push_back(twothetaoverrho * (1.0 - std::exp(exponent)));
                }
            }
        },
        [&](int g, int slot) {
            const std::vector<double>& in = terms[static_cast<size_t>(slot)];
            double step = -1.0;  // still_step(sum) while the last term left the sum as it was
            for (double x : in) {
                if (x >= 0.0 && x < step) continue;
                const float before = sum.value;
                sum.value = static_cast<float>(x + static_cast<double>(sum.value));
                step = sum.value == before ? still_step(sum.value) : -1.0;
                sum.settled = step_settled(step, twothetaoverrho, rho_positive);
            }
            sum.pairs += static_cast<long long>(in.size());
            if (sum.settled && model.distances_nonnegative() && g + 1 < groups) {
                sum.pairs += pairs_from((g + 1) * lanes, count);
                return false;
            }
            return true;
        });
    *pairs += sum.pairs;
    return sum.value;
}

}  // namespace

float pair_difference_on_tree(const Tree& tree, float theta, float rho, Threads threads) {
    const int count = tree.leaves();
    float s = 0.0f;
    long long c = 0;  // n(n-1)/2 pairs overflow an int from n = 65537 on
    if (count < 2) return s / static_cast<float>(c);
    // Each genome carries theta/rho families; one of them is missing from the other genome
    // with probability 1 - exp(-rho d / 2).
    const double twothetaoverrho = (2.0 * static_cast<double>(theta)) / static_cast<double>(rho);
    const double half_rho = (-static_cast<double>(rho)) / 2.0;
    // True once no pair at a distance of 0 or more can change s: its term lies from 0 to
    // 2 theta/rho (rho > 0), below still_step(s). Such pairs are then counted only.
    bool settled = false;
    const bool rho_positive = rho > 0.0f;
    auto add_pair = [&](float d) {
        ++c;
        if (settled && d >= 0.0f) return;
        const float before = s;
        const double exponent = static_cast<double>(d) * half_rho;
        s = static_cast<float>(twothetaoverrho * (1.0 - std::exp(exponent)) + static_cast<double>(s));
        settled = step_settled(s == before ? still_step(s) : -1.0, twothetaoverrho, rho_positive);
    };
    // Rooted at genome i, dist of genome j is the path length between them: on the flat copy
    // of the tree when it allows, else on a copy of the records.
    LeafDistances flat(tree);
    // On threads the sum no longer waits for the exponentials, but it is still one chain of
    // float additions, so they pay only on large trees (n = 100 on one thread: 0.05 ms; waking
    // 15 threads costs more).
    if (flat.usable() && threads.usable() > 1 && count >= kThreadedPairs) {
        s = pair_sum_on_threads(flat, tree, count, twothetaoverrho, half_rho, rho_positive, threads, &c);
        return s / static_cast<float>(c);
    }
    if (flat.usable()) {
        const int lanes = LeafDistances::kLanes;
        for (int first = 0; first + 1 < count; first += lanes) {
            // Settled, with every distance 0 or more: the pairs still to come are only counted.
            if (settled && flat.distances_nonnegative()) {
                c += pairs_from(first, count);
                break;
            }
            const int group = count - 1 - first < lanes ? count - 1 - first : lanes;
            flat.root_at_leaves(first, group);
            for (int l = 0; l < group; ++l)
                for (int j = first + l + 1; j < count; ++j) add_pair(flat.distance(l, j));
        }
        return s / static_cast<float>(c);
    }
    Tree work(tree);
    for (int i = 0; i + 1 < count; ++i) {
        work.root_at(i);
        for (int j = i + 1; j < count; ++j) add_pair(work[j].dist);
    }
    return s / static_cast<float>(c);
}

}  // namespace tavrigen

// spectrum/pair_difference.cpp -- the expected number of gene families in which two genomes of
// the tree differ, averaged over all pairs.
#include "spectrum/pair_difference.h"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include "parallel/parked_threads.h"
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
// worker, which writes the terms of its pairs, in the order of the sum, into a buffer of its
// own; the calling thread adds the buffers' terms group after group. At most `ahead` groups wait.
// Once the sum has settled on a tree whose distances are all 0 or more, the pairs still to come
// are only counted, as on one thread, and the workers stop.
float pair_sum_on_threads(const LeafDistances& model, const Tree& tree, int count, double twothetaoverrho,
                          double half_rho, bool rho_positive, int threads, long long* pairs) {
    const int lanes = LeafDistances::kLanes;
    const int groups = (count - 1 + lanes - 1) / lanes;
    const int ahead = 2 * threads;
    std::vector<std::vector<double>> terms(static_cast<size_t>(ahead));
    std::vector<int> ready(static_cast<size_t>(ahead), -1);  // the group a buffer holds
    std::mutex mutex;
    std::condition_variable changed;
    int claimed = 0;
    int summed = 0;  // groups added so far
    bool stop = false;
    // The workers read their constants from copies of their own: the calling thread's frame,
    // which holds the running sum, shares cache lines with them.
    auto worker = [&, count, twothetaoverrho, half_rho] {
        LeafDistances flat(tree);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || claimed >= groups || claimed < summed + ahead; });
            if (stop || claimed >= groups) return;
            const int g = claimed++;
            lock.unlock();
            const int first = g * lanes;
            const int group = count - 1 - first < lanes ? count - 1 - first : lanes;
            std::vector<double>& out = terms[static_cast<size_t>(g % ahead)];
            out.clear();
            flat.root_at_leaves(first, group);
            for (int l = 0; l < group; ++l) {
                for (int j = first + l + 1; j < count; ++j) {
                    const double exponent = static_cast<double>(flat.distance(l, j)) * half_rho;
                    out.push_back(twothetaoverrho * (1.0 - std::exp(exponent)));
                }
            }
            lock.lock();
            ready[static_cast<size_t>(g % ahead)] = g;
            changed.notify_all();
        }
    };
    float s = 0.0f;
    auto add_in_order = [&] {
        float sum = 0.0f;
        bool settled = false;
        for (int g = 0; g < groups; ++g) {
            const size_t b = static_cast<size_t>(g % ahead);
            {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return ready[b] == g; });
            }
            double step = -1.0;  // still_step(s) while the last term left s as it was
            for (double x : terms[b]) {
                if (x >= 0.0 && x < step) continue;
                const float before = sum;
                sum = static_cast<float>(x + static_cast<double>(sum));
                step = sum == before ? still_step(sum) : -1.0;
                settled = step_settled(step, twothetaoverrho, rho_positive);
            }
            *pairs += static_cast<long long>(terms[b].size());
            const std::lock_guard<std::mutex> lock(mutex);
            ++summed;
            if (settled && model.distances_nonnegative() && g + 1 < groups) {
                *pairs += pairs_from((g + 1) * lanes, count);
                stop = true;
            }
            changed.notify_all();
            if (stop) break;
        }
        s = sum;
    };
    ParkedThreads::shared().run_beside(
        threads, [&](int) { worker(); }, add_in_order);
    return s;
}

}  // namespace

float pair_difference_on_tree(const Tree& tree, float theta, float rho, int threads) {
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
    if (flat.usable() && threads > 1 && count >= kThreadedPairs) {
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

// spectrum/pair_difference.cpp -- the expected number of gene families in which two genomes of
// the tree differ, averaged over all pairs.
#include "spectrum/pair_difference.h"

#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "tree/leaf_distances.h"

namespace tavrigen {

namespace {

// The flat copy's groups of rootings on threads: group g (leaves 8g .. 8g+7) is rooted by a
// worker, which writes the terms of its pairs, in the order of the sum, into a buffer of its
// own; the calling thread adds the buffers' terms group after group. At most `ahead` groups wait.
float pair_sum_on_threads(const Tree& tree, int count, double twothetaoverrho, double half_rho, int threads,
                          long long* pairs) {
    const int lanes = LeafDistances::kLanes;
    const int groups = (count - 1 + lanes - 1) / lanes;
    const int ahead = 2 * threads;
    std::vector<std::vector<double>> terms(static_cast<size_t>(ahead));
    std::vector<int> ready(static_cast<size_t>(ahead), -1);  // the group a buffer holds
    std::mutex mutex;
    std::condition_variable changed;
    int claimed = 0;
    int summed = 0;  // groups added so far
    auto worker = [&] {
        LeafDistances flat(tree);
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return claimed >= groups || claimed < summed + ahead; });
            if (claimed >= groups) return;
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
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) workers.emplace_back(worker);
    float s = 0.0f;
    for (int g = 0; g < groups; ++g) {
        const size_t b = static_cast<size_t>(g % ahead);
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return ready[b] == g; });
        }
        for (double x : terms[b]) s = static_cast<float>(x + static_cast<double>(s));
        *pairs += static_cast<long long>(terms[b].size());
        const std::lock_guard<std::mutex> lock(mutex);
        ++summed;
        changed.notify_all();
    }
    for (std::thread& t : workers) t.join();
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
    auto add_pair = [&](float d) {
        ++c;
        const double twothetaoverrho = (2.0 * static_cast<double>(theta)) / static_cast<double>(rho);
        const double exponent = static_cast<double>(d) * ((-static_cast<double>(rho)) / 2.0);
        s = static_cast<float>(twothetaoverrho * (1.0 - std::exp(exponent)) + static_cast<double>(s));
    };
    // Rooted at genome i, dist of genome j is the path length between them: on the flat copy
    // of the tree when it allows, else on a copy of the records.
    LeafDistances flat(tree);
    if (flat.usable() && threads > 1 && count > 2 * LeafDistances::kLanes) {
        const double twothetaoverrho = (2.0 * static_cast<double>(theta)) / static_cast<double>(rho);
        s = pair_sum_on_threads(tree, count, twothetaoverrho, (-static_cast<double>(rho)) / 2.0, threads, &c);
        return s / static_cast<float>(c);
    }
    if (flat.usable()) {
        const int lanes = LeafDistances::kLanes;
        for (int first = 0; first + 1 < count; first += lanes) {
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

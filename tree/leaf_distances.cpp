// tree/leaf_distances.cpp -- distances from each leaf in turn on a flat pre-order copy.
#include "tree/leaf_distances.h"

#include <cmath>
#include <limits>

namespace tavrigen {

LeafDistances::LeafDistances(const Tree& tree) { build(tree.nodes(), tree.leaves()); }

LeafDistances::LeafDistances(const Node* pool, int leaves) { build(pool, leaves); }

void LeafDistances::build(const Node* pool, int leaves) {
    leaves_ = leaves;
    if (leaves < 2) return;
    const int records = 2 * leaves - 1;
    auto record_of = [pool, records](const Node* v) {
        const long r = v - pool;
        return r >= 0 && r < records ? static_cast<int>(r) : -1;
    };
    // Every neighbour once per node, inside the pool, and every leaf with an empty slot (where
    // a rooting at it starts).
    for (int r = 0; r < records - 1; ++r) {
        const Node& v = pool[r];
        for (int s = 0; s < 3; ++s) {
            if (!v.relative[s]) continue;
            if (record_of(v.relative[s]) < 0 || record_of(v.relative[s]) == records - 1) return;
            for (int t = s + 1; t < 3; ++t)
                if (v.relative[t] == v.relative[s]) return;
        }
        if (r < leaves && v.relative[0] && v.relative[1] && v.relative[2]) return;
    }

    // Pre-order of the rooting at leaf 0, as root_subtree makes it from the slots.
    position_.assign(static_cast<size_t>(records), -1);
    parent_.clear();
    up_.clear();
    down_.clear();
    std::vector<int>& record_at = record_at_;
    record_at.clear();
    struct Visit {
        int record;
        int from;        // record of the parent, -1 at the root
        int from_place;  // its place
    };
    std::vector<Visit> todo{{0, -1, -1}};
    while (!todo.empty()) {
        const Visit visit = todo.back();
        todo.pop_back();
        const Node& v = pool[visit.record];
        const Node* from = visit.from < 0 ? nullptr : &pool[visit.from];
        int s = 0;
        while (s < 3 && v.relative[s] != from) s++;
        if (s == 3 || position_[static_cast<size_t>(visit.record)] >= 0) return;
        const int place = static_cast<int>(record_at.size());
        position_[static_cast<size_t>(visit.record)] = place;
        record_at.push_back(visit.record);
        parent_.push_back(visit.from_place);
        up_.push_back(from ? v.length[s] : 0.0f);
        float down = 0.0f;
        if (from) {
            // The parent holds this node once, as checked above.
            int t = 0;
            while (t < 3 && from->relative[t] != &v) t++;
            if (t == 3) return;
            down = from->length[t];
        }
        down_.push_back(down);
        // child1 is visited before child2, each with its whole subtree.
        const Node* c1 = v.relative[s == 0 ? 1 : 0];
        const Node* c2 = v.relative[s == 2 ? 1 : 2];
        if (c2) todo.push_back({record_of(c2), visit.record, place});
        if (c1) todo.push_back({record_of(c1), visit.record, place});
    }
    if (static_cast<int>(record_at.size()) != records - 1) return;
    dist_.assign(record_at.size() * kLanes, 0.0f);
    fixed_.assign(record_at.size(), 0);
    nonnegative_ = true;
    for (size_t k = 0; k < up_.size(); ++k) nonnegative_ = nonnegative_ && up_[k] >= 0.0f && down_[k] >= 0.0f;
    usable_ = true;
}

void LeafDistances::track_minimum(float start) {
    best_.assign(dist_.size(), start);
    start_ = start;
    tracking_ = true;
}

float LeafDistances::minimum(int record) const {
    const float* b = &best_[static_cast<size_t>(position_[static_cast<size_t>(record)]) * kLanes];
    float m = start_;
    for (int l = 0; l < kLanes; ++l)
        if (m > b[l]) m = b[l];
    return m;
}

bool LeafDistances::nearest_leaf_distances(float start, std::vector<float>* out) const {
    if (!usable_) return false;
    const size_t places = record_at_.size();
    for (size_t k = 0; k < places; ++k)
        if (!std::isfinite(up_[k]) || !std::isfinite(down_[k])) return false;
    const float none = std::numeric_limits<float>::infinity();
    auto is_leaf = [this](size_t k) { return record_at_[k] < leaves_; };
    // below[k]: the smallest distance at place k from a leaf in its subtree of the rooting at
    // leaf 0 (itself included), each path entering k from a child, whose branch k stores as
    // down_ of that child. The two smallest entries by child, to leave one child out below.
    std::vector<float> below(places), first(places, none), second(places, none);
    std::vector<int> first_child(places, -1);
    for (size_t k = places; k-- > 0;) {
        below[k] = is_leaf(k) ? 0.0f : none;
        if (first[k] < below[k]) below[k] = first[k];
        if (k == 0) break;
        const size_t p = static_cast<size_t>(parent_[k]);
        const float through = down_[k] + below[k];
        if (through < first[p]) {
            second[p] = first[p];
            first[p] = through;
            first_child[p] = static_cast<int>(k);
        } else if (through < second[p]) {
            second[p] = through;
        }
    }
    // above[k]: the smallest distance at place k from a leaf outside its subtree, entering k
    // from its parent, whose branch k stores as up_.
    std::vector<float> above(places, none);
    for (size_t k = 1; k < places; ++k) {
        const size_t p = static_cast<size_t>(parent_[k]);
        float rest = is_leaf(p) ? 0.0f : none;
        if (above[p] < rest) rest = above[p];
        const float siblings = first_child[p] == static_cast<int>(k) ? second[p] : first[p];
        if (siblings < rest) rest = siblings;
        above[k] = up_[k] + rest;
    }
    out->assign(position_.size(), start);
    for (size_t k = 0; k < places; ++k) {
        float m = start;
        if (m > below[k]) m = below[k];
        if (m > above[k]) m = above[k];
        (*out)[static_cast<size_t>(record_at_[k])] = m;
    }
    return true;
}

namespace {

// Four lanes: the width every x86-64 processor has (SSE2), so that the compiler keeps them in
// vector registers; a group of rootings is two of them.
typedef float Lanes __attribute__((vector_size(16)));
typedef int LaneMask __attribute__((vector_size(16)));
constexpr int kWidth = 4;

}  // namespace

void LeafDistances::root_at_leaves(int first, int lanes) {
    const size_t places = fixed_.size();
    float* d = dist_.data();
    const int* parent = parent_.data();
    const float* up = up_.data();
    unsigned char* fixed = fixed_.data();
    // Each leaf's path to leaf 0 turns round: each node on it hangs below the next one nearer
    // the leaf. Those nodes are set first and kept by the pass below.
    for (int l = 0; l < lanes; ++l) {
        const unsigned char bit = static_cast<unsigned char>(1u << l);
        int x = position_[static_cast<size_t>(first + l)];
        d[static_cast<size_t>(x) * kLanes + static_cast<size_t>(l)] = 0.0f;
        fixed[x] |= bit;
        while (x != 0) {
            const int p = parent[x];
            d[static_cast<size_t>(p) * kLanes + static_cast<size_t>(l)] =
                down_[static_cast<size_t>(x)] + d[static_cast<size_t>(x) * kLanes + static_cast<size_t>(l)];
            fixed[p] |= bit;
            x = p;
        }
    }
    // Every other node keeps its parent: parents come first in pre-order. Place 0 (leaf 0) is
    // on every path.
    // Lane masks by the bits of fixed[] (four at a time): a lane on its leaf's path keeps the
    // value set above.
    LaneMask keep[16];
    for (int b = 0; b < 16; ++b)
        for (int l = 0; l < kWidth; ++l) keep[b][l] = ((b >> l) & 1) != 0 ? -1 : 0;
    LaneMask valid[kLanes / kWidth];
    for (int h = 0; h < kLanes / kWidth; ++h)
        for (int l = 0; l < kWidth; ++l) valid[h][l] = h * kWidth + l < lanes ? -1 : 0;
    for (size_t k = 1; k < places; ++k) {
        const float* dp = d + static_cast<size_t>(parent[k]) * kLanes;
        float* dk = d + k * kLanes;
        const unsigned f = fixed[k];
        for (int h = 0; h < kLanes / kWidth; ++h) {
            Lanes sum;
            __builtin_memcpy(&sum, dp + h * kWidth, sizeof sum);
            sum = up[k] + sum;
            if (f == 0) {
                __builtin_memcpy(dk + h * kWidth, &sum, sizeof sum);
            } else {
                LaneMask old_bits, sum_bits;
                __builtin_memcpy(&old_bits, dk + h * kWidth, sizeof old_bits);
                __builtin_memcpy(&sum_bits, &sum, sizeof sum_bits);
                const LaneMask m = keep[(f >> (h * kWidth)) & 15u];
                const LaneMask merged = (m & old_bits) | (~m & sum_bits);
                __builtin_memcpy(dk + h * kWidth, &merged, sizeof merged);
            }
        }
    }
    if (tracking_) {
        float* best = best_.data();
        const size_t values = places * kLanes;
        for (size_t k = 0; k < values; k += kWidth) {
            Lanes dv, bv;
            __builtin_memcpy(&dv, d + k, sizeof dv);
            __builtin_memcpy(&bv, best + k, sizeof bv);
            const LaneMask take = (bv > dv) & valid[(k / kWidth) % (kLanes / kWidth)];
            LaneMask d_bits, b_bits;
            __builtin_memcpy(&d_bits, &dv, sizeof d_bits);
            __builtin_memcpy(&b_bits, &bv, sizeof b_bits);
            const LaneMask kept = (take & d_bits) | (~take & b_bits);
            __builtin_memcpy(best + k, &kept, sizeof kept);
        }
    }
    for (int l = 0; l < lanes; ++l) {
        int x = position_[static_cast<size_t>(first + l)];
        fixed[x] = 0;
        while (x != 0) {
            x = parent[x];
            fixed[x] = 0;
        }
    }
}

}  // namespace tavrigen

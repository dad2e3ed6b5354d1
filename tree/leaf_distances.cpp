// tree/leaf_distances.cpp -- distances from each leaf in turn on a flat pre-order copy.
#include "tree/leaf_distances.h"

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
    std::vector<int> record_at;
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
    dist_.assign(record_at.size(), 0.0f);
    stamp_.assign(record_at.size(), -1);
    usable_ = true;
}

void LeafDistances::track_minimum(float start) {
    best_.assign(dist_.size(), start);
    tracking_ = true;
}

void LeafDistances::root_at_leaf(int leaf) {
    const int places = static_cast<int>(dist_.size());
    float* d = dist_.data();
    const int* parent = parent_.data();
    const float* up = up_.data();
    int* stamp = stamp_.data();
    // The path from the leaf to leaf 0 turns round: each node on it hangs below the next one
    // nearer the leaf.
    int x = position_[static_cast<size_t>(leaf)];
    d[x] = 0.0f;
    stamp[x] = leaf;
    while (x != 0) {
        const int p = parent[x];
        d[p] = down_[static_cast<size_t>(x)] + d[x];
        stamp[p] = leaf;
        x = p;
    }
    if (tracking_) {
        float* best = best_.data();
        for (int k = 0; k < places; ++k) {
            if (stamp[k] != leaf) d[k] = up[k] + d[parent[k]];
            if (best[k] > d[k]) best[k] = d[k];
        }
    } else {
        for (int k = 1; k < places; ++k)
            if (stamp[k] != leaf) d[k] = up[k] + d[parent[k]];
    }
}

}  // namespace tavrigen

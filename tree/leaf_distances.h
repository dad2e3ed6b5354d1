// tree/leaf_distances.h -- the tree rooted at each leaf in turn, on a flat copy: the distances
// that root_subtree would leave in dist, without walking the node records.
//
// The walks that root the tree at every leaf (the nearest-leaf distances of the height
// estimate, the pair differences) cost n times the tree's size. On the records that is a
// pointer chase through 168-byte nodes; here the tree is laid out once in pre-order of its
// rooting at leaf 0, 12 bytes a node, and the rooting at leaf i changes only the path from i
// to leaf 0: every node off that path keeps its parent. Each distance is the same float sum as
// root_subtree forms (the branch length as the node stores it, plus the parent's distance), so
// the values are those of root_subtree bit for bit.
#pragma once

#include <vector>

#include "tree/tree.h"

namespace tavrigen {

class LeafDistances {
public:
    // The flat copy of the unrooted tree in the records' slots (the rooting in force is not
    // read). usable() is false when root_subtree could not root the tree at some leaf as a
    // plain tree (a neighbour not seen from both ends or seen twice, a leaf without an empty
    // slot, records out of reach): the callers then walk the records as before.
    explicit LeafDistances(const Tree& tree);
    LeafDistances(const Node* pool, int leaves);

    bool usable() const { return usable_; }

    // True when no branch length is negative or NaN: every distance, a float sum of them, is
    // then 0 or more.
    bool distances_nonnegative() const { return nonnegative_; }

    // Rootings made side by side, one in each lane: the additions of eight rootings are
    // independent of one another, where those of one rooting wait on each other down the tree.
    static constexpr int kLanes = 8;

    // Roots the copy at the leaves first..first+lanes-1 (lanes <= kLanes), leaf first + l in
    // lane l: distance(l, r) is then what dist of record r holds after root_subtree(that leaf).
    void root_at_leaves(int first, int lanes);
    float distance(int lane, int record) const {
        return dist_[static_cast<size_t>(position_[static_cast<size_t>(record)]) * kLanes +
                     static_cast<size_t>(lane)];
    }

    // From now on root_at_leaves keeps, for every record, the smallest distance of all the
    // rootings, starting from start (as `if (best > d) best = d` rooting after rooting: a NaN
    // is never taken, and the minimum does not depend on the order of the rootings).
    void track_minimum(float start);
    float minimum(int record) const;

    // For every record, the smallest distance from any leaf as the rootings at all the leaves
    // leave it in dist, starting from start (`if (best > d) best = d` leaf after leaf), in two
    // passes over the tree instead of one rooting per leaf. Bit for bit the same: a distance is
    // formed from the leaf outward, d(v) = length at v's end + d(previous node), and rounding is
    // monotone, so the smallest fl(l + d) over the paths entering v through one neighbour is
    // fl(l + the smallest d there); with finite lengths no sum is NaN and none is -0 (each
    // starts from +0), so a minimum does not depend on the order of its values. Returns false,
    // and leaves out untouched, when a branch length is not finite (the rootings are then the
    // way); out gets one value per record otherwise (start for a record out of reach).
    bool nearest_leaf_distances(float start, std::vector<float>* out) const;

private:
    void build(const Node* pool, int leaves);

    bool usable_ = false;
    bool nonnegative_ = false;
    bool tracking_ = false;
    int leaves_ = 0;
    std::vector<int> position_;         // by record: its place in the pre-order, -1 out of reach
    std::vector<int> record_at_;        // by place: its record
    std::vector<int> parent_;           // by place: the parent's place in the rooting at leaf 0
    std::vector<float> up_;             // by place: the length of the branch to the parent, at this end
    std::vector<float> down_;           // by place: the same branch as the parent stores it
    std::vector<float> dist_;           // by place and lane
    std::vector<float> best_;           // by place and lane
    std::vector<unsigned char> fixed_;  // by place: the lanes whose path to leaf 0 holds it
    float start_ = 0.0f;
};

}  // namespace tavrigen

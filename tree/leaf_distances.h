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

    // Sets distances() to what dist holds after root_subtree(leaf) for every record reachable.
    void root_at_leaf(int leaf);
    // dist of record r in the last rooting (r a record of the tree, not the built root).
    float distance(int record) const { return dist_[static_cast<size_t>(position_[static_cast<size_t>(record)])]; }

    // For every record, the smallest distance over the rootings so far, starting from start
    // (as `if (best > d) best = d`, rooting after rooting); kept by root_at_leaf when
    // track_minimum(start) was called.
    void track_minimum(float start);
    float minimum(int record) const { return best_[static_cast<size_t>(position_[static_cast<size_t>(record)])]; }

private:
    void build(const Node* pool, int leaves);

    bool usable_ = false;
    bool tracking_ = false;
    int leaves_ = 0;
    std::vector<int> position_;  // by record: its place in the pre-order, -1 out of reach
    std::vector<int> parent_;    // by place: the parent's place in the rooting at leaf 0
    std::vector<float> up_;      // by place: the length of the branch to the parent, at this end
    std::vector<float> down_;    // by place: the same branch as the parent stores it
    std::vector<float> dist_;
    std::vector<float> best_;
    std::vector<int> stamp_;  // by place: the last leaf whose path to leaf 0 held it
};

}  // namespace tavrigen

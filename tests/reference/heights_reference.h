// tests/reference/heights_reference.h -- the branching-time estimate and the largest leaf
// depth done the slow, obvious way, to check the fast ones against.
#pragma once

#include "tree/tree.h"

namespace reference {

// depth_of_node of every leaf in turn, the largest kept (never below 0): the sum of the
// leaves' depths in node visits. Same contract as tavrigen::max_leaf_depth.
float max_leaf_depth(tavrigen::Node* pool, int count);

// time_scale_factor with one nearest_leaf_distance call (n rootings) per inner
// node and the root height by max_leaf_depth above: about 2n^3 node visits. Same
// contract as the fast version.
float time_scale_factor(tavrigen::Node* pool, int n, float* buffer, int type);

}  // namespace reference

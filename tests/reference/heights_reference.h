// tests/reference/heights_reference.h -- the branching-time estimate done the
// slow, obvious way, to check the fast one against.
#pragma once

#include "tree/tree.h"

namespace reference {

// time_scale_factor with one nearest_leaf_distance call (n rootings) per inner
// node: about 2n^3 node visits. Same contract as the fast version.
float time_scale_factor(tavrigen::Node* pool, int n, float* buffer, int type);

}  // namespace reference

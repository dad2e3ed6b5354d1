// tests/reference/heights_reference.h -- the branching-time estimate done the
// slow, obvious way, to check the fast one against.
#pragma once

struct Node;

namespace reference {

// estimate_treeheight_short with one disttoleafs call (n rootings) per inner
// node: about 2n^3 node visits. Same contract as the fast version.
float estimate_treeheight_short(Node* pool, int n, float* buffer, int type);

}  // namespace reference

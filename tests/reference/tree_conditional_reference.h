// tests/reference/tree_conditional_reference.h -- the spectrum recursion over full
// arrays of n+1 entries at every node, written as plainly as possible, to
// check the fast one against.
#pragma once

struct Node;

namespace reference {

// Same contracts as spectrum/tree_conditional.h; every array holds entries 0..count
// and every sum runs over all of them (cubic in n).
void init_spectrum_arrays(Node* node, int count);
void compute_side_distributions(Node* node, int count, float rho);
void add_node_to_spectrum_class(Node* node, int count, float* out, float rho, int k);
void spectrum_from_sides(Node* root, int count, float* out, float rho);

}  // namespace reference

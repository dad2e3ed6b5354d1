// tests/reference/tree_conditional_reference.h -- the spectrum recursion over full
// arrays of n+1 entries at every node, written as plainly as possible, to
// check the fast one against.
#pragma once

#include <vector>

#include "tree/tree.h"

namespace reference {

// The recursion's arrays of every record of one tree: the child1 and child2
// sides, and whether the record had no children when they were initialised.
struct SpectrumArrays {
    const tavrigen::Node* base = nullptr;  // record 0 of the tree
    std::vector<std::vector<float>> pkfhs1;
    std::vector<std::vector<float>> pkfhs2;
    std::vector<int> isleaf;

    explicit SpectrumArrays(const tavrigen::Tree& tree);
    size_t index(const tavrigen::Node* v) const { return static_cast<size_t>(v - base); }
};

// Same contracts as spectrum/tree_conditional.h, with the arrays of the tree
// the nodes belong to; every array holds entries 0..count and every sum runs
// over all of them (cubic in n).
void init_spectrum_arrays(const tavrigen::Node* node, int count, SpectrumArrays& a);
void compute_side_distributions(const tavrigen::Node* node, int count, float rho, SpectrumArrays& a);
void add_node_to_spectrum_class(const tavrigen::Node* node, int count, float* out, float rho, int k,
                                const SpectrumArrays& a);
void spectrum_from_sides(const tavrigen::Node* root, int count, float* out, float rho,
                         const SpectrumArrays& a);

}  // namespace reference

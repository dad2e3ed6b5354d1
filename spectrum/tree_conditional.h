// spectrum/tree_conditional.h -- the expected gene frequency spectrum given a tree, by a
// recursion over the tree rooted at a leaf.
//
// Results are per unit of theta/rho: out[k-1] * theta / rho is the expected number of gene
// families present in exactly k of the n genomes. All values and arithmetic are float, with
// expf; the summation orders are part of the result (inner sums from index 0 upward, nodes
// added in pre-order).
//
// tree_spectrum is the whole calculation; the steps below it are for the tests, which check
// them one by one, in this order with the same n, rho and workspace:
//   ws.attach(tree); init_spectrum_arrays(root, n, ws);
//   compute_side_distributions(root, n, rho, ws); spectrum_from_sides(root, n, out, rho, ws);
// root is record 0 of the tree, a leaf, and the tree must be rooted there.
#pragma once

#include <vector>

#include "spectrum/flat_tree_spectrum.h"
#include "tree/tree.h"

namespace tavrigen {

// The recursion's arrays for one tree, indexed by record: distributions of the copies of a gene
// on each side of a node, the two sides convolved, and scratch. Kept between calls, so that a
// workspace reused for trees of one size allocates nothing after the first.
struct SpectrumWorkspace {
    const Node* base = nullptr;              // record 0 of the attached tree
    std::vector<std::vector<float>> side1;   // child1 side
    std::vector<std::vector<float>> side2;   // child2 side
    std::vector<std::vector<float>> merged;  // the two sides convolved: copies over the node's genomes
    std::vector<unsigned char> is_leaf;      // no children when the arrays were initialised
    std::vector<const Node*> order;
    std::vector<const Node*> stack;
    std::vector<float> scratch;

    // The rooting laid out flat, and the recursion over it (see flat_tree_spectrum.h), which
    // tree_spectrum takes whenever the rooting is a plain tree and every value is finite.
    FlatRootedTree flat;
    FlatSpectrumWorkspace flat_work;
    // Up to this many entries in all, every distribution is kept from the start (256 MB); above
    // it they are made twice. Lowered by the tests to reach the second way on small trees.
    double keep_all_entries = 67108864.0;
    // Threads the flat recursion may cut a large tree among (the result does not depend on them).
    Threads threads;

    // Makes room for the tree's records; the arrays are set by init_spectrum_arrays.
    void attach(const Tree& tree);
};

// The spectrum given the tree for loss rate rho, per unit of theta/rho, into out[0..n-1]. The
// tree must be rooted at leaf 0 (as the prepared input tree and the drawn trees are); it is
// only read. Two genomes at distance d give (2(1 - e), e) with e = exp(-rho d / 2); rho = 0
// gives (0, ..., 0, 1). The same numbers as the steps below, bit for bit, by the flat
// recursion (spectrum/flat_tree_spectrum.h): every distribution kept up to keep_all_entries
// entries in all, and on a deep tree (a caterpillar) made twice, in stretches from saves, rather
// than all kept; a value that is not finite sends it to the steps' full arrays. A workspace
// reused for trees of one size allocates nothing after the first (unless the tree is deep).
void tree_spectrum(const Tree& tree, float rho, SpectrumWorkspace& ws, float* out);

// Resets the arrays of every node below node in the current rooting, pre-order. An array holds
// entries 0..m only, m the number of genomes on its side (every entry beyond is zero; 0..count
// once a value that is not finite forced full arrays); a side with a child stays empty until
// compute_side_distributions fills it. A missing side stands for the node's own genome: a leaf
// gets side1 = (0, 1) and side2 = (1); the root leaf, whose single neighbour is child2, gets
// side1 = (0, 1). An empty node is ignored.
void init_spectrum_arrays(const Node* node, int count, SpectrumWorkspace& ws);

// Fills the sides of every non-leaf node below node for loss rate rho, children before
// parents: entry m is the probability that a gene present at the node is in exactly m genomes
// on that side. Leaf children are not visited (their arrays are final after the
// initialisation), so a second call gives the same arrays.
void compute_side_distributions(const Node* node, int count, float rho, SpectrumWorkspace& ws);

// Adds the contribution of node's subtree to class k into *out.
void add_node_to_spectrum_class(const Node* node, int count, float* out, float rho, int k,
                                SpectrumWorkspace& ws);

// Overwrites out[0..count-1] with the spectrum; a single genome gives (1).
void spectrum_from_sides(const Node* root, int count, float* out, float rho, SpectrumWorkspace& ws);

}  // namespace tavrigen

// spectrum/flat_tree_spectrum.h -- the tree rooted at a leaf as flat arrays in pre-order, and
// the spectrum given it by the recursion of tree_conditional.cpp without the node records.
//
// The recursion reads of a rooting only its shape and the ages along it (dist). Laid out once
// in pre-order, a node is two child places and two floats; the recursion then runs over places
// with no per-node arrays to size: every distribution's size is known from the shape, all of
// them lie back to back in one array, and the sides of a node are formed in two scratch rows.
// Every float operation is that of tree_spectrum, in the same order, so the numbers are those
// of tree_spectrum bit for bit (tests/unit/spectrum_flat_tree_test.cpp).
#pragma once

#include <cstddef>
#include <vector>

#include "parallel/thread_pool.h"
#include "tree/tree.h"

namespace tavrigen {

// A tree rooted at a leaf, by place in pre-order: place 0 is the root, a node comes before its
// child1's subtree, which comes before its child2's.
struct FlatRootedTree {
    int leaves = 0;            // n: the spectrum has n classes
    std::vector<int> child1;   // place of child1, -1 for none
    std::vector<int> child2;   // place of child2, -1 for none
    std::vector<float> dist;   // distance from the root, as the rooting holds it
    std::vector<float> above;  // dist minus the parent's dist, in float (0 at the root)

    int places() const { return static_cast<int>(child1.size()); }
    // Room for the given number of places, every child link empty; the builder then writes
    // dist and above of every place and the links of every node with children.
    void reset(int leaves, int places);

    // The current rooting of tree's records from record 0, as tree_spectrum walks it. False
    // (and the tree is not to be used) when that rooting is not a plain tree: record 0 has a
    // parent, a child does not name the node it hangs from as its parent, or both children are
    // one node; tree_spectrum then walks the records.
    bool from_records(const Tree& tree);

private:
    struct Pending {
        const Node* node;
        int parent;
        bool second;
    };
    std::vector<Pending> stack_;
};

// The recursion's storage, kept between calls: a workspace reused for trees of one size
// allocates nothing after the first.
struct FlatSpectrumWorkspace {
    std::vector<int> size;        // by place: entries of the node's distribution
    std::vector<size_t> offset;   // by place: where it starts in kept
    std::vector<float> survival;  // by place: e = expf(-rho/2 * above), the branch kept
    std::vector<float> kept;      // the distributions, in pre-order
    std::vector<float> side_a;
    std::vector<float> side_b;
};

enum class FlatSpectrumStatus {
    kDone,
    kNotFinite,  // a value met was not finite: out is not set; use the full arrays
};

// tree_spectrum's numbers for the tree, into out[0..n-1]: the same float operations in the same
// order, while every value met is finite (tree_spectrum's own test, which sends it to the full
// arrays otherwise). Two layouts of the same steps: up to keep_all_entries entries in all (as
// in SpectrumWorkspace) every distribution is kept, back to back; above it (a deep tree: a
// caterpillar of n genomes holds some n^2 / 2) they are made twice, in stretches of the
// pre-order from saves, in memory of about the square root of the entries times n. With threads
// to use, a large tree kept whole is cut into subtrees that they make side by side (each node's
// distribution made by the same steps whichever thread makes it), the nodes above the cut and
// the spectrum then on the calling thread. The same numbers in every case.
[[nodiscard]] FlatSpectrumStatus flat_tree_spectrum(const FlatRootedTree& tree, float rho,
                                                    double keep_all_entries, FlatSpectrumWorkspace& ws,
                                                    float* out, Threads threads = {});

}  // namespace tavrigen

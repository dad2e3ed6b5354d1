// simulation/flat_coalescent.h -- a random coalescent genealogy drawn into index arrays, and
// from it both the tree draw_coalescent_tree makes and that tree's rooting at leaf 0 laid out
// flat for the spectrum, without the node records.
//
// A neutrality-test run needs of its tree only the rooting at leaf 0 that tree_spectrum reads:
// the shape and the distances from leaf 0. Those follow from the genealogy as drawn (merger
// ages and the topology) with the float sums root_subtree forms on the unrooted tree, so the
// run skips the records, the unrooting and the walk that re-roots them.
#pragma once

#include <vector>

#include "simulation/random.h"
#include "spectrum/flat_tree_spectrum.h"
#include "tree/tree.h"

namespace tavrigen {

// A rooted genealogy of n leaves by record as draw_coalescent_tree numbers them: leaf i is
// record i, the merger of the c-th last pair of lineages (c = n..2) is record 2n - c, the root
// record 2n - 2. Children have lower records than their parents.
struct CoalescentGenealogy {
    int leaves = 0;
    std::vector<float> age;   // the merger time in float, 0 for a leaf
    std::vector<int> child1;  // -1 for a leaf
    std::vector<int> child2;
    std::vector<int> parent;  // -1 for the root

    // Scratch of the draw and of the layout.
    std::vector<int> work;
    std::vector<float> up_length;
    std::vector<int> up;
    std::vector<int> below;
    std::vector<int> place;
    std::vector<unsigned char> on_path;  // all zero between layouts
};

// Draws a genealogy of n >= 2 leaves with the draws of draw_coalescent_tree, in its order: n-1
// merger times, then 2(n-1) topology picks.
void draw_coalescent_genealogy(int n, CoalescentGenealogy& genealogy, Random& random);

// Writes into tree (which must have genealogy.leaves leaves) what draw_coalescent_tree leaves
// there for the same draws: every field of every record, unrooted, rooted at leaf 0. work is
// scratch for n node pointers.
void genealogy_to_tree(const CoalescentGenealogy& genealogy, Tree& tree, std::vector<Node*>& work);

// The rooting at leaf 0 of that tree as FlatRootedTree::from_records lays it out, bit for bit:
// the same places and the same distances, summed from leaf 0 down as root_subtree sums them.
void genealogy_rooted_at_leaf0(CoalescentGenealogy& genealogy, FlatRootedTree& flat);

}  // namespace tavrigen

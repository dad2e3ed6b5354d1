// tests/reference/random_tree_reference.h -- the leaf branches of a drawn genealogy lengthened
// by way of its rootings, to check the direct walk against.
#pragma once

#include "tree/tree.h"

namespace reference {

// tavrigen::lengthen_leaf_branches as it was first written: rooted at leaf 1 so that leaf 0 has a
// parent, each leaf's branch grown at its own end and at its parent's, the tree rooted at leaf 0
// again after leaf 0 and once more at the end: three rootings.
void lengthen_leaf_branches(tavrigen::Tree& tree, float x);

}  // namespace reference

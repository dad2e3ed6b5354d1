// tests/reference/random_tree_reference.cpp -- the leaf branches lengthened by way of rootings.
#include "reference/random_tree_reference.h"

namespace reference {

// Adds x to every leaf's branch, whose length is stored at both ends, so the leaf's slot and the
// parent's slot pointing back must grow together.
void lengthen_leaf_branches(tavrigen::Tree& tree, float x) {
    using tavrigen::Node;
    const int n = tree.leaves();
    Node* pool = tree.nodes();
    tavrigen::root_subtree(&pool[1], nullptr);
    for (int i = 0; i < n; ++i) {
        Node* leaf = &pool[i];
        for (int s = 0; s < 3; ++s) {
            if (leaf->relative[s]) leaf->length[s] = leaf->length[s] + x;
        }
        Node* p = leaf->parent;
        for (int s = 0; s < 3; ++s) {
            if (p->relative[s] == leaf) p->length[s] = p->length[s] + x;
        }
        // Leaf 1 is the root until here and has no parent to update on the next pass.
        if (i == 0) tavrigen::root_subtree(&pool[0], nullptr);
    }
    tavrigen::root_subtree(&pool[0], nullptr);
}

}  // namespace reference

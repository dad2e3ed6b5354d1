// simulation/random_tree.cpp -- draws coalescent genealogies into node pools
// and lengthens their leaf branches for the sampling-bias model.
#include "simulation/random_tree.h"

#include <cmath>
#include <cstdint>

#include "simulation/random.h"
#include "tree/tree.h"

namespace tavrigen {

void finish_drawn_genealogy(Tree& tree, std::vector<Node*>& work) {
    Node* pool = tree.nodes();
    const int nodes = 2 * tree.leaves() - 1;
    for (int i = 0; i < nodes; ++i) {
        Node& v = pool[i];
        v.relative[0] = v.child1;
        v.relative[1] = v.child2;
        v.relative[2] = v.parent;
    }
    // Children have lower indices than their parents, so a child's branch is
    // known before its parent copies it.
    for (int i = 0; i < nodes; ++i) {
        Node& v = pool[i];
        if (v.parent) v.length[2] = v.parent->dist - v.dist;
        if (v.child1) v.length[0] = v.child1->length[2];
        if (v.child2) v.length[1] = v.child2->length[2];
    }
    tree.unroot();
    root_subtree(&pool[0], nullptr, nullptr, &work);
}

void draw_coalescent_tree(Tree& tree, std::vector<Node*>& work_list, Random& random) {
    const int n = tree.leaves();
    Node* pool = tree.nodes();
    work_list.resize(static_cast<size_t>(n));
    Node** work = work_list.data();
    const int nodes = 2 * n - 1;
    pool[2 * n - 2].parent = nullptr;
    for (int i = 0; i < nodes; ++i) {
        Node& v = pool[i];
        for (int s = 0; s < 3; ++s) v.length[s] = 0.0f;
        v.dist = 0.0f;
    }
    for (int i = 0; i < n; ++i) {
        pool[i].child1 = nullptr;
        pool[i].child2 = nullptr;
        work[i] = &pool[i];
    }
    for (int i = 0; i < nodes; ++i) pool[i].id = i;

    // Merger times first (ages, in dist), then the topology: the draw order
    // fixes which tree a generator state gives.
    double t = 0.0;
    for (int c = n; c >= 2; --c) {
        const double U = random.uniform();
        t = t + coalescent_waiting_time(U, c);
        pool[2 * n - c].dist = static_cast<float>(t);
    }
    for (int i = n; i >= 2; --i) {
        Node* v = &pool[2 * n - i];
        const int a = static_cast<int>(random.uniform() * i);
        work[a]->parent = v;
        v->child1 = work[a];
        work[a] = work[i - 1];
        const int b = static_cast<int>(random.uniform() * (i - 1));
        work[b]->parent = v;
        v->child2 = work[b];
        work[b] = v;
    }

    finish_drawn_genealogy(tree, work_list);
}

void lengthen_leaf_branches(Tree& tree, float x) {
    const int n = tree.leaves();
    Node* pool = tree.nodes();
    // Every leaf of a drawn genealogy has one neighbour, the node it hangs from whichever leaf the
    // tree is rooted at: the branches grow in place, leaf by leaf (a branch joining two leaves
    // twice, from leaf 0's end first), and one rooting at leaf 0 makes the distances afresh.
    for (int i = 0; i < n; ++i) {
        Node* leaf = &pool[i];
        Node* p = nullptr;
        for (int s = 0; s < 3; ++s) {
            if (leaf->relative[s]) {
                leaf->length[s] = leaf->length[s] + x;
                p = leaf->relative[s];
            }
        }
        if (!p) continue;
        for (int s = 0; s < 3; ++s) {
            if (p->relative[s] == leaf) p->length[s] = p->length[s] + x;
        }
    }
    root_subtree(&pool[0], nullptr);
}

float draw_extension_time(int a, int m, Random& random) {
    float s = 0.0f;
    for (int b = a + 1; b <= m; ++b) {
        const double U = random.uniform();
        s = static_cast<float>(static_cast<double>(s) + coalescent_waiting_time(U, b));
    }
    return s;
}

}  // namespace tavrigen

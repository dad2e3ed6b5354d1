// tree/tree.cpp -- the node pool of a tree, its rootings and its scaling.
#include "tree/tree.h"

#include <cstdio>
#include <string>

namespace tavrigen {

Tree::Tree(int leaves) : nodes_(static_cast<size_t>(2 * leaves - 1)), leaves_(leaves) {}

Tree::Tree(const Tree& other) : nodes_(other.nodes_), leaves_(other.leaves_) { relink_from(other); }

Tree& Tree::operator=(const Tree& other) {
    if (this == &other) return *this;
    // Assigning the vector keeps its storage when the sizes allow: a workspace copy of a tree
    // of the same size allocates nothing.
    nodes_ = other.nodes_;
    leaves_ = other.leaves_;
    relink_from(other);
    return *this;
}

void Tree::relink_from(const Tree& other) {
    // The copied records still point into other's pool: move each link by the offset.
    const Node* from = other.nodes_.data();
    Node* to = nodes_.data();
    auto relink = [from, to](Node*& p) {
        if (p) p = to + (p - from);
    };
    for (Node& v : nodes_) {
        relink(v.parent);
        relink(v.child1);
        relink(v.child2);
        for (Node*& r : v.relative) relink(r);
    }
}

void Tree::root_at(int index, Diagnostics* diagnostics) {
    root_subtree(&(*this)[index], nullptr, diagnostics);
}

void Tree::unroot() { remove_built_root(&(*this)[2 * leaves_ - 2]); }

void Tree::scale(float factor) { scale_rooted_tree(&(*this)[0], factor); }

void root_subtree(Node* node, Node* from, Diagnostics* diagnostics) {
    // Walks down child1 links; `pending` holds the nodes whose child2 is still to be visited.
    // child2 is read only when its turn comes, as the recursive walk reads it only after
    // child1's subtree is done.
    std::vector<Node*> pending;
    Node* v = node;
    Node* u = from;
    for (;;) {
        if (v) {
            v->parent = u;
            int s = 0;
            while (s < 3 && v->relative[s] != u) s++;
            if (s < 3) {
                v->child1 = v->relative[s == 0 ? 1 : 0];
                v->child2 = v->relative[s == 2 ? 1 : 2];
                v->dist = u ? v->length[s] + u->dist : 0.0f;
                pending.push_back(v);
                u = v;
                v = v->child1;
                continue;
            }
            add_warning(diagnostics,
                        "WARNING: not able to root tree in node " + std::to_string(v->id) + "\n");
        }
        if (pending.empty()) break;
        u = pending.back();
        pending.pop_back();
        v = u->child2;
    }
}

Node* find_root(Node* node) {
    if (!node) return nullptr;
    while (node->parent) node = node->parent;
    return node;
}

void remove_built_root(Node* root) {
    Node* c1 = root->child1;
    Node* c2 = root->child2;
    c1->length[2] = c2->length[2] + c1->length[2];
    c2->length[2] = c1->length[2];
    c1->parent = c2;
    c1->relative[2] = c2;
    c2->parent = c1;
    c2->relative[2] = c1;
}

void scale_rooted_tree(Node* node, float factor) {
    // Pre-order, iteratively: down child1 links, child2 sides kept pending.
    std::vector<Node*> pending;
    for (Node* v = node;;) {
        for (; v; v = v->child1) {
            v->dist = v->dist * factor;
            for (int s = 0; s < 3; s++)
                if (v->relative[s]) v->length[s] = v->length[s] * factor;
            pending.push_back(v);
        }
        if (pending.empty()) break;
        v = pending.back()->child2;
        pending.pop_back();
    }
}

}  // namespace tavrigen

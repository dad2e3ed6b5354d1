// tree/rooting.cpp -- roots the unrooted tree, walks the rooting, marks subtrees.
#include "tree/rooting.h"

#include <cstdio>
#include <vector>

#include "tree/node.h"

void root_subtree(Node* node, Node* from) {
    // Walks down child1 links; `pending` holds the nodes whose child2 is
    // still to be visited. child2 is read only when its turn comes, as the
    // recursive walk reads it only after child1's subtree is done.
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
            std::printf("WARNING: not able to root tree in node %d\n", v->id);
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

void clear_marks(Node* node, int type) {
    std::vector<Node*> pending;
    for (Node* v = node;;) {
        for (; v; v = v->child1) {
            if (type == 0 || (type == 1 && v->marked == 1) || (type == 2 && v->marked == 2)) v->marked = 0;
            pending.push_back(v);
        }
        if (pending.empty()) break;
        v = pending.back()->child2;
        pending.pop_back();
    }
}

void clear_marks_of_tree(Node* node, int type) { clear_marks(find_root(node), type); }

void reset_loss_probabilities(Node* node) {
    std::vector<Node*> pending;
    for (Node* v = node;;) {
        for (; v; v = v->child1) {
            v->lossp[0] = -1.0f;
            v->lossp[1] = -1.0f;
            v->lossp[2] = -1.0f;
            pending.push_back(v);
        }
        if (pending.empty()) break;
        v = pending.back()->child2;
        pending.pop_back();
    }
}

float mark_path_to_root(Node* node) {
    // Climb and mark first, then add the differences from the top down: the
    // float sum must nest as (d0 - d1) + ((d1 - d2) + (... + top)).
    std::vector<Node*> path;
    Node* v = node;
    float x;
    for (;;) {
        v->marked = 1;
        if (!v->parent) {
            x = v->dist;
            break;
        }
        if (v->parent->marked != 0) {
            x = v->dist - v->parent->dist;
            break;
        }
        path.push_back(v);
        v = v->parent;
    }
    for (size_t k = path.size(); k > 0; k--) {
        const Node* w = path[k - 1];
        x = (w->dist - w->parent->dist) + x;
    }
    return x;
}

float mark_spanning_subtree(const int* leaves, int count, Node* pool) {
    Node* first = &pool[leaves[0]];
    root_subtree(first, nullptr);
    clear_marks(first, 0);
    float sum = 0.0f;
    for (int i = 0; i < count; i++) sum = mark_path_to_root(&pool[leaves[i]]) + sum;
    return sum;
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

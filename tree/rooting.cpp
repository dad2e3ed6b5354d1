// tree/rooting.cpp -- roots the unrooted tree, walks the rooting, marks subtrees.
#include "tree/rooting.h"

#include <cstdio>
#include <vector>

#include "tree/node.h"

void rootTree(Node* node, Node* from) {
    // A pending visit: `node` entered from `from`; when `second` is set, the
    // node is from's child2, looked up only when the visit comes due, as the
    // recursive walk reads child2 only after child1's subtree is done.
    struct Visit {
        Node* node;
        Node* from;
        bool second;
    };
    std::vector<Visit> stack;
    stack.push_back({node, from, false});
    while (!stack.empty()) {
        Visit visit = stack.back();
        stack.pop_back();
        Node* v = visit.second ? visit.from->child2 : visit.node;
        Node* u = visit.from;
        if (!v) continue;
        v->parent = u;
        int s = 0;
        while (s < 3 && v->relative[s] != u) s++;
        if (s == 3) {
            std::printf("WARNING: not able to root tree in node %d\n", v->id);
            continue;
        }
        const int lo = s == 0 ? 1 : 0;
        const int hi = s == 2 ? 1 : 2;
        v->child1 = v->relative[lo];
        v->child2 = v->relative[hi];
        v->dist = u ? v->length[s] + u->dist : 0.0f;
        stack.push_back({nullptr, v, true});
        stack.push_back({v->child1, v, false});
    }
}

Node* findroot(Node* node) {
    if (!node) return nullptr;
    while (node->parent) node = node->parent;
    return node;
}

void unmark(Node* node, int type) {
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* v = stack.back();
        stack.pop_back();
        if (!v) continue;
        if (type == 0 || (type == 1 && v->marked == 1) || (type == 2 && v->marked == 2)) v->marked = 0;
        stack.push_back(v->child2);
        stack.push_back(v->child1);
    }
}

void unmarkTree(Node* node, int type) { unmark(findroot(node), type); }

void unprob(Node* node) {
    std::vector<Node*> stack{node};
    while (!stack.empty()) {
        Node* v = stack.back();
        stack.pop_back();
        if (!v) continue;
        v->lossp[0] = -1.0f;
        v->lossp[1] = -1.0f;
        v->lossp[2] = -1.0f;
        stack.push_back(v->child2);
        stack.push_back(v->child1);
    }
}

float marktoroot(Node* node) {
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

float marksubtree(const int* leaves, int count, Node* pool) {
    Node* first = &pool[leaves[0]];
    rootTree(first, nullptr);
    unmark(first, 0);
    float sum = 0.0f;
    for (int i = 0; i < count; i++) sum = marktoroot(&pool[leaves[i]]) + sum;
    return sum;
}

void removeroot(Node* root) {
    Node* c1 = root->child1;
    Node* c2 = root->child2;
    c1->length[2] = c2->length[2] + c1->length[2];
    c2->length[2] = c1->length[2];
    c1->parent = c2;
    c1->relative[2] = c2;
    c2->parent = c1;
    c2->relative[2] = c1;
}

// simulation/flat_coalescent.cpp -- coalescent genealogies drawn into index arrays, written
// out as node records or as the flat rooting at leaf 0.
#include "simulation/flat_coalescent.h"

#include <cmath>
#include <cstdint>

namespace tavrigen {

namespace {

// Waiting time while c lineages remain, as random_tree.cpp forms it.
double waiting_time(double U, int c) {
    return (-2.0 * std::log(1.0 - U)) / static_cast<double>(static_cast<int64_t>(c - 1) * c);
}

}  // namespace

void draw_coalescent_genealogy(int n, CoalescentGenealogy& g, Random& random) {
    const size_t nodes = static_cast<size_t>(2 * n - 1);
    g.leaves = n;
    g.age.resize(nodes);
    g.child1.resize(nodes);
    g.child2.resize(nodes);
    g.parent.resize(nodes);
    g.work.resize(static_cast<size_t>(n));
    // The draw writes every other entry: the inner nodes' ages and children, every parent
    // but the root's.
    int* work = g.work.data();
    for (int i = 0; i < n; ++i) {
        const size_t k = static_cast<size_t>(i);
        g.age[k] = 0.0f;
        g.child1[k] = -1;
        g.child2[k] = -1;
        work[i] = i;
    }
    g.parent[nodes - 1] = -1;
    // Merger times first, then the topology, as draw_coalescent_tree draws them.
    double t = 0.0;
    for (int c = n; c >= 2; --c) {
        const double U = random.uniform();
        t = t + waiting_time(U, c);
        g.age[static_cast<size_t>(2 * n - c)] = static_cast<float>(t);
    }
    for (int i = n; i >= 2; --i) {
        const int v = 2 * n - i;
        const size_t vi = static_cast<size_t>(v);
        const int a = static_cast<int>(random.uniform() * i);
        g.parent[static_cast<size_t>(work[a])] = v;
        g.child1[vi] = work[a];
        work[a] = work[i - 1];
        const int b = static_cast<int>(random.uniform() * (i - 1));
        g.parent[static_cast<size_t>(work[b])] = v;
        g.child2[vi] = work[b];
        work[b] = v;
    }
}

void genealogy_to_tree(const CoalescentGenealogy& g, Tree& tree, std::vector<Node*>& work) {
    const int n = g.leaves;
    const int nodes = 2 * n - 1;
    Node* pool = tree.nodes();
    auto node = [pool](int i) { return i >= 0 ? &pool[i] : nullptr; };
    for (int i = 0; i < nodes; ++i) {
        Node& v = pool[i];
        const size_t k = static_cast<size_t>(i);
        v.id = i;
        v.parent = node(g.parent[k]);
        v.child1 = node(g.child1[k]);
        v.child2 = node(g.child2[k]);
        v.relative[0] = v.child1;
        v.relative[1] = v.child2;
        v.relative[2] = v.parent;
        for (int s = 0; s < 3; ++s) v.length[s] = 0.0f;
        v.dist = g.age[k];
    }
    for (int i = 0; i < nodes; ++i) {
        Node& v = pool[i];
        if (v.parent) v.length[2] = v.parent->dist - v.dist;
        if (v.child1) v.length[0] = v.child1->length[2];
        if (v.child2) v.length[1] = v.child2->length[2];
    }
    tree.unroot();
    root_subtree(&pool[0], nullptr, nullptr, &work);
}

void genealogy_rooted_at_leaf0(CoalescentGenealogy& g, FlatRootedTree& flat) {
    const int n = g.leaves;
    const size_t nodes = static_cast<size_t>(2 * n - 1);
    const int root = 2 * n - 2;
    const float* age = g.age.data();
    const int* child1 = g.child1.data();
    const int* child2 = g.child2.data();
    // The unrooted tree: each node's third neighbour (its parent, or across the built root
    // for the root's two children) and the length of that branch as the node stores it, the
    // parent's age minus its own; the root's children share one branch, c2's + c1's.
    g.up.resize(nodes);
    g.up_length.resize(nodes);
    int* up = g.up.data();
    float* up_length = g.up_length.data();
    for (size_t i = 0; i + 1 < nodes; ++i) {
        up[i] = g.parent[i];
        up_length[i] = age[up[i]] - age[i];
    }
    const int c1 = child1[root];
    const int c2 = child2[root];
    const float joined = up_length[c2] + up_length[c1];
    up[c1] = c2;
    up[c2] = c1;
    up_length[c1] = joined;
    up_length[c2] = joined;

    // root_subtree's walk from leaf 0: entered from the neighbour in slot s (slots child1,
    // child2, up; the first match), a node takes the other two slots in slot order as its
    // children and that slot's length plus the neighbour's distance as its own. The length
    // of a child's slot is the child's up length as drawn.
    flat.clear();
    flat.leaves = n;
    std::vector<CoalescentGenealogy::Visit>& stack = g.stack;
    stack.clear();
    stack.push_back(CoalescentGenealogy::Visit{0, -1, -1, false});
    while (!stack.empty()) {
        const CoalescentGenealogy::Visit x = stack.back();
        stack.pop_back();
        const int v = x.node;
        int k1 = child1[v];
        int k2 = child2[v];
        float d = 0.0f;
        if (x.from < 0) {
            // leaf 0: its first slot is empty, so its child1 is slot 1 (empty) and child2 up
            k1 = -1;
            k2 = up[v];
        } else if (x.from == child1[v]) {
            k1 = child2[v];
            k2 = up[v];
            d = up_length[x.from] + flat.dist[static_cast<size_t>(x.parent_place)];
        } else if (x.from == child2[v]) {
            k2 = up[v];
            d = up_length[x.from] + flat.dist[static_cast<size_t>(x.parent_place)];
        } else {
            d = up_length[v] + flat.dist[static_cast<size_t>(x.parent_place)];
        }
        const int p = flat.append(x.parent_place, x.second, d);
        if (k2 >= 0) stack.push_back(CoalescentGenealogy::Visit{k2, v, p, true});
        if (k1 >= 0) stack.push_back(CoalescentGenealogy::Visit{k1, v, p, false});
    }
}

}  // namespace tavrigen

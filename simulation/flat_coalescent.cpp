// simulation/flat_coalescent.cpp -- coalescent genealogies drawn into index arrays, written
// out as node records or as the flat rooting at leaf 0.
#include "simulation/flat_coalescent.h"

#include "simulation/random_tree.h"

namespace tavrigen {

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
        t = t + coalescent_waiting_time(U, c);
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
        for (int s = 0; s < 3; ++s) v.length[s] = 0.0f;
        v.dist = g.age[k];
    }
    finish_drawn_genealogy(tree, work);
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

    // Nodes in each drawn subtree, the node itself included: children come before parents.
    g.below.resize(nodes);
    int* below = g.below.data();
    for (int i = 0; i < n; ++i) below[i] = 1;
    for (int v = n; v < root; ++v) below[v] = 1 + below[child1[v]] + below[child2[v]];

    // root_subtree's walk from leaf 0: entered from the neighbour in slot s (slots child1,
    // child2, up; the first match), a node takes the other two slots in slot order as its
    // children, and that slot's length plus the neighbour's distance as its own; a child's
    // slot holds the child's up length as drawn. Off the path from leaf 0 to the root's child
    // on its side every node is entered from up and keeps its drawn children, and its subtree
    // is the drawn one; on the path a node is entered from the child below it, so the other
    // child comes first and the node above second. Pre-order places follow: child1 right
    // after its parent, child2 after child1's subtree.
    flat.reset(n, 2 * n - 2);
    int* place = g.place.data();
    if (g.place.size() < nodes) {
        g.place.resize(nodes);
        g.on_path.resize(nodes);
        place = g.place.data();
    }
    unsigned char* on_path = g.on_path.data();
    int* flat1 = flat.child1.data();
    int* flat2 = flat.child2.data();
    float* dist = flat.dist.data();
    float* above = flat.above.data();
    place[0] = 0;
    dist[0] = 0.0f;
    above[0] = 0.0f;
    for (int v = 0, from = -1;; from = v, v = up[v]) {
        // A child keeps its place and distance: v has them already.
        on_path[v] = 1;
        const int pv = place[v];
        int next = pv + 1;
        const int other = from < 0 ? -1 : (from == child1[v] ? child2[v] : child1[v]);
        if (other >= 0) {
            place[other] = next;
            dist[next] = up_length[other] + dist[pv];
            above[next] = dist[next] - dist[pv];
            flat1[pv] = next;
            next += below[other];
        }
        // Up: the drawn parent, entered from v, or across the built root; both store v's
        // up length.
        const int u = up[v];
        place[u] = next;
        dist[next] = up_length[v] + dist[pv];
        above[next] = dist[next] - dist[pv];
        flat2[pv] = next;
        if (g.parent[static_cast<size_t>(v)] == root) break;
    }
    // The rest from their parents, which have higher records or lie on the path.
    for (int v = root - 1; v >= n; --v) {
        if (on_path[v]) {
            on_path[v] = 0;
            continue;
        }
        const int pv = place[v];
        const int a = child1[v];
        const int b = child2[v];
        const int pa = pv + 1;
        const int pb = pa + below[a];
        place[a] = pa;
        place[b] = pb;
        dist[pa] = up_length[a] + dist[pv];
        above[pa] = dist[pa] - dist[pv];
        dist[pb] = up_length[b] + dist[pv];
        above[pb] = dist[pb] - dist[pv];
        flat1[pv] = pa;
        flat2[pv] = pb;
    }
    on_path[0] = 0;
}

}  // namespace tavrigen

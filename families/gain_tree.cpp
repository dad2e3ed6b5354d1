// families/gain_tree.cpp -- the prepared tree rooted where the tree as read was rooted.
#include "families/gain_tree.h"

#include <utility>

namespace tavrigen {

int GainTree::sibling(int v) const {
    const int p = parent[static_cast<size_t>(v)];
    if (p < 0) return -1;
    return child1[static_cast<size_t>(p)] == v ? child2[static_cast<size_t>(p)]
                                               : child1[static_cast<size_t>(p)];
}

GainTree make_gain_tree(const Tree& tree) {
    GainTree g;
    const int n = tree.leaves();
    g.leaves = n;
    const size_t count = static_cast<size_t>(2 * n - 1);
    g.parent.assign(count, -1);
    g.child1.assign(count, -1);
    g.child2.assign(count, -1);
    g.length.assign(count, 0.0);
    g.leaf_record.assign(count, -1);
    g.node_of_leaf.assign(static_cast<size_t>(n), -1);
    g.leaves_below.assign(count, 0);
    if (n < 2) {
        g.parent.assign(1, -1);
        g.child1.assign(1, -1);
        g.child2.assign(1, -1);
        g.length.assign(1, 0.0);
        g.leaf_record.assign(1, 0);
        g.node_of_leaf.assign(1, 0);
        g.leaves_below.assign(1, 1);
        g.postorder.assign(1, 0);
        return g;
    }

    // The built root keeps its children and their lengths as read; the prepared tree joins the
    // two by one branch (of their summed length, scaled with the rest).
    const Node& built = tree[2 * n - 2];
    const Node* side[2] = {built.child1, built.child2};
    const double as_read[2] = {static_cast<double>(built.length[0]), static_cast<double>(built.length[1])};
    const double joined = static_cast<double>(side[0]->length[2]);  // slot 2 of either holds the other
    const double sum = as_read[0] + as_read[1];
    const double share = sum > 0.0 ? as_read[0] / sum : 0.5;
    const double root_length[2] = {joined * share, joined - joined * share};

    // Pre-order walk from the root point: (record, record it was entered from, parent node,
    // branch length). The stack takes the second child first so that the first comes out first.
    struct Visit {
        const Node* node;
        const Node* from;
        int parent;
        double length;
    };
    std::vector<Visit> stack;
    stack.push_back({side[1], side[0], 0, root_length[1]});
    stack.push_back({side[0], side[1], 0, root_length[0]});
    int next = 1;
    while (!stack.empty()) {
        const Visit at = stack.back();
        stack.pop_back();
        const int v = next++;
        const size_t sv = static_cast<size_t>(v);
        g.parent[sv] = at.parent;
        g.length[sv] = at.length;
        const size_t sp = static_cast<size_t>(at.parent);
        if (g.child1[sp] < 0)
            g.child1[sp] = v;
        else
            g.child2[sp] = v;
        const int record = tree.index_of(at.node);
        if (record < n) {
            g.leaf_record[sv] = record;
            g.node_of_leaf[static_cast<size_t>(record)] = v;
            continue;
        }
        // The slots other than the one leading back, in slot order (the order as read).
        Visit children[2];
        int found = 0;
        bool skipped = false;
        for (int s = 0; s < 3; ++s) {
            const Node* w = at.node->relative[s];
            if (w == nullptr) continue;
            if (w == at.from && !skipped) {
                skipped = true;
                continue;
            }
            if (found < 2) children[found++] = {w, at.node, v, static_cast<double>(at.node->length[s])};
        }
        for (int c = found - 1; c >= 0; --c) stack.push_back(children[c]);
    }
    // Parents come before their children in pre-order, so the reverse is a post-order.
    g.postorder.resize(count);
    for (size_t i = 0; i < count; ++i) g.postorder[i] = static_cast<int>(count - 1 - i);
    for (const int v : g.postorder) {
        const size_t sv = static_cast<size_t>(v);
        if (g.child1[sv] < 0)
            g.leaves_below[sv] = 1;
        else
            g.leaves_below[sv] = g.leaves_below[static_cast<size_t>(g.child1[sv])] +
                                 g.leaves_below[static_cast<size_t>(g.child2[sv])];
    }
    return g;
}

}  // namespace tavrigen

// prep/prune_tree.cpp -- a named tree cut down to the leaves of a given set of names.
#include "prep/prune_tree.h"

#include <string>
#include <unordered_set>
#include <vector>

NamedTree prune_tree(const NamedTree& tree, const std::unordered_set<std::string>& keep,
                     PruneCounts* counts) {
    *counts = PruneCounts();
    const size_t size = tree.nodes.size();
    // Pre-order puts every node before its children, so one backward pass sees all of a node's
    // subtree before the node itself.
    std::vector<char> kept(size, 0);
    for (size_t i = size; i-- > 0;) {
        const NamedNode& nd = tree.nodes[i];
        if (nd.children.empty()) {
            kept[i] = keep.count(nd.name) ? 1 : 0;
            if (!kept[i]) counts->leaves_removed++;
        } else {
            for (int c : nd.children) kept[i] = static_cast<char>(kept[i] | kept[static_cast<size_t>(c)]);
            if (!kept[i]) counts->inner_removed++;
        }
    }

    // The kept nodes are closed under "parent of", so in their old order they are in pre-order still.
    std::vector<int> index(size, -1);
    NamedTree out;
    for (size_t i = 0; i < size; i++) {
        if (!kept[i]) continue;
        index[i] = static_cast<int>(out.nodes.size());
        const NamedNode& nd = tree.nodes[i];
        NamedNode copy;
        copy.parent = nd.parent >= 0 ? index[static_cast<size_t>(nd.parent)] : -1;
        copy.name = nd.name;
        copy.length_text = nd.length_text;
        copy.length = nd.length;
        out.nodes.push_back(copy);
        if (copy.parent >= 0) out.nodes[static_cast<size_t>(copy.parent)].children.push_back(index[i]);
    }
    for (size_t i = 0; i < size; i++) {
        if (!kept[i]) continue;
        const size_t before = tree.nodes[i].children.size();
        const size_t after = out.nodes[static_cast<size_t>(index[i])].children.size();
        if (before >= 2 && after == 1) counts->left_single++;
    }
    return out;
}

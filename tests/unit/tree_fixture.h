// tests/unit/tree_fixture.h -- small helpers that turn Newick text into the
// test trees of the tree unit tests.
#pragma once

#include <random>
#include <string>
#include <vector>

#include "tavrigen/diagnostics.h"
#include "tree/newick.h"
#include "tree/tree.h"

namespace treetest {

using tavrigen::Tree;

// The tree of an n-leaf text as the reader leaves it: rooted at 2n-2. The
// reader's counters and warnings go where asked.
inline Tree readtree(const std::string& text, int n, tavrigen::NewickReader* counts = nullptr,
                     tavrigen::Diagnostics* diagnostics = nullptr) {
    Tree tree(n);
    tavrigen::NewickReader reader;
    tavrigen::parse_newick(reader, text, 2 * n - 1, tree.nodes(), diagnostics);
    if (counts) *counts = reader;
    return tree;
}

// The tree as tree preparation leaves it before scaling: the built root
// taken out, rooted at leaf 0.
inline Tree unrootedtree(const std::string& text, int n) {
    Tree tree = readtree(text, n);
    tree.unroot();
    tree.root_at(0);
    return tree;
}

// Newick text (without the closing ';') of the subtrees `parts` joined two at a time at random
// until one is left, each new branch as long as length() says.
template <class Length>
std::string joined_at_random(std::vector<std::string> parts, std::mt19937_64& gen, Length length) {
    while (parts.size() > 1) {
        std::uniform_int_distribution<size_t> pick(0, parts.size() - 1);
        const size_t a = pick(gen);
        std::string left = parts[a];
        parts[a] = parts.back();
        parts.pop_back();
        std::uniform_int_distribution<size_t> pick2(0, parts.size() - 1);
        const size_t b = pick2(gen);
        parts[b] = "(" + left + ":" + length() + "," + parts[b] + ":" + length() + ")";
    }
    return parts[0];
}

// Record index of a link, -1 for an empty one.
inline int indexof(const Tree& tree, const tavrigen::Node* node) { return tree.index_of(node); }

// A caterpillar of n >= 2 leaves, every branch of length 1, leaf 0 deepest:
// (((0:1,1:1):1,2:1):1,...,n-1:1)
inline std::string caterpillar(int n) {
    std::string text(static_cast<size_t>(n - 1), '(');
    text += "0:1";
    for (int k = 1; k < n; k++) text += "," + std::to_string(k) + ":1)" + (k < n - 1 ? ":1" : "");
    return text;
}

}  // namespace treetest

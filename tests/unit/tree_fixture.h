// tests/unit/tree_fixture.h -- small helpers that turn Newick text into the
// test trees of the tree unit tests.
#pragma once

#include <string>
#include <vector>

#include "tree/newick.h"
#include "tree/node.h"
#include "tree/rooting.h"

namespace treetest {

// The pool of an n-leaf tree text as the reader leaves it: rooted at 2n-2.
inline std::vector<Node> readtree(const std::string& text, int n, NewickReader* counts = nullptr) {
    std::vector<Node> pool = make_pool(n);
    NewickReader reader;
    parse_newick(reader, text, 2 * n - 1, pool.data());
    if (counts) *counts = reader;
    return pool;
}

// The pool as tree preparation leaves it before scaling: the built root
// taken out, rooted at leaf 0.
inline std::vector<Node> unrootedtree(const std::string& text, int n) {
    std::vector<Node> pool = readtree(text, n);
    remove_built_root(&pool[static_cast<size_t>(2 * n - 2)]);
    root_subtree(pool.data(), nullptr);
    return pool;
}

// Pool index of a link, -1 for an empty one.
inline int indexof(const std::vector<Node>& pool, const Node* node) {
    return node ? static_cast<int>(node - pool.data()) : -1;
}

// A caterpillar of n >= 2 leaves, every branch of length 1, leaf 0 deepest:
// (((0:1,1:1):1,2:1):1,...,n-1:1)
inline std::string caterpillar(int n) {
    std::string text(static_cast<size_t>(n - 1), '(');
    text += "0:1";
    for (int k = 1; k < n; k++) text += "," + std::to_string(k) + ":1)" + (k < n - 1 ? ":1" : "");
    return text;
}

}  // namespace treetest

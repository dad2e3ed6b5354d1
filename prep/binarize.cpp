// prep/binarize.cpp -- a named multifurcating tree made rooted, binary and integer-labelled, as Newick.
#include "prep/binarize.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// One branch of the named tree after its single-child nodes have been merged away: where it ends
// and how long it is in total.
struct Resolved {
    int node;  // the named node the branch ends at (not a single-child node)
    std::string length_text;
    bool in_range;  // false when the merged length is too long for a float, as tavrigen reads it
};

// Follows a branch from a parent to `child` down through single-child nodes.
Resolved followchain(const NamedTree& tree, int child, BinarizeCounts* counts) {
    // The sum is kept beside the text of the last nonzero length, because a branch with just one
    // nonzero part can then keep its original spelling. Parts "0.10" and "0" give "0.10"; parts
    // 0.1 and 0.2 must be added and give "0.30000000000000004".
    double sum = 0.0;
    int nonzero = 0;
    std::string nonzero_text;
    int node = child;
    while (true) {
        const NamedNode& nd = tree.nodes[static_cast<size_t>(node)];
        sum += nd.length;
        if (nd.length != 0.0) {
            nonzero++;
            nonzero_text = nd.length_text;
        }
        // Stops at a leaf or at a node with two or more children, so the end node never has
        // exactly one child.
        if (nd.children.size() != 1) break;
        counts->single_children++;
        node = nd.children[0];
    }
    const NamedNode& end = tree.nodes[static_cast<size_t>(node)];
    std::string text;
    if (nonzero == 0)
        text = end.length_text.empty() ? "0" : end.length_text;
    else if (nonzero == 1)
        text = nonzero_text;
    else
        text = shortest_double_text(sum);
    // The comparison is also false for an infinite or NaN sum, so binarize refuses those as well.
    return {node, text, std::fabs(sum) <= static_cast<double>(FLT_MAX)};
}

}  // namespace

// Tries 1 to 17 significant digits and keeps the first text that reads back as the same double; 17
// are enough for any finite one. For 0.25, one digit gives "0.2", which fails, and two give
// "0.25".
std::string shortest_double_text(double v) {
    char buf[64];
    for (int digits = 1; digits <= 17; digits++) {
        std::snprintf(buf, sizeof buf, "%.*g", digits, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    return buf;
}

bool binarize(const NamedTree& tree, const std::unordered_map<std::string, int>& label_of, BinaryTree* out,
              BinarizeCounts* counts) {
    *out = BinaryTree();
    *counts = BinarizeCounts();
    if (tree.nodes.empty()) return false;
    long leaves = 0;
    for (const NamedNode& nd : tree.nodes)
        if (nd.children.empty()) leaves++;
    // Two leaves are needed for a root with two children. It also means that the walk down from
    // node 0 ends at a node that branches.
    if (leaves < 2) return false;

    int top = 0;
    while (tree.nodes[static_cast<size_t>(top)].children.size() == 1) {
        counts->single_children++;
        top = tree.nodes[static_cast<size_t>(top)].children[0];
    }
    std::vector<BinaryNode>& nodes = out->nodes;
    // A rooted binary tree with n leaves has 2n - 1 nodes, for example 7 for 4 leaves, so this
    // leaves room for all of them.
    nodes.reserve(2 * static_cast<size_t>(leaves));
    nodes.push_back(BinaryNode());
    out->root = 0;

    // (named node, its binary node): inner nodes whose children are still to be made.
    std::vector<std::pair<int, int>> todo;
    todo.emplace_back(top, 0);
    std::vector<int> kids;
    while (!todo.empty()) {
        // The pair is copied, not referenced, because pop_back removes it from the list. Nodes are
        // linked by index for a like reason: indexes stay valid if the vector grows.
        auto [named, self] = todo.back();
        todo.pop_back();
        kids.clear();
        for (int c : tree.nodes[static_cast<size_t>(named)].children) {
            Resolved r = followchain(tree, c, counts);
            if (!r.in_range) return false;
            const NamedNode& end = tree.nodes[static_cast<size_t>(r.node)];
            BinaryNode b;
            b.length_text = r.length_text;
            if (end.children.empty()) {
                auto it = label_of.find(end.name);
                // Like the other failures inside the loop, this leaves *out partly built, so it
                // must not be used after false.
                if (it == label_of.end()) return false;
                b.label = it->second;
            }
            nodes.push_back(b);
            int index = static_cast<int>(nodes.size()) - 1;
            kids.push_back(index);
            if (!end.children.empty()) todo.emplace_back(r.node, index);
        }
        size_t k = kids.size();
        if (k > 2) {
            counts->multifurcations++;
            counts->zero_branches += static_cast<long>(k) - 2;
            // Joins the children from the left under new nodes: for a, b, c, d it makes (a,b),
            // then ((a,b),c), and self gets that and d. This adds k - 2 = 2 nodes. Their length
            // "0" leaves the distance from self to each child unchanged.
            int comb = kids[0];
            for (size_t i = 1; i + 1 < k; i++) {
                BinaryNode joint;
                joint.child1 = comb;
                joint.child2 = kids[i];
                joint.length_text = "0";
                nodes.push_back(joint);
                comb = static_cast<int>(nodes.size()) - 1;
            }
            nodes[static_cast<size_t>(self)].child1 = comb;
            nodes[static_cast<size_t>(self)].child2 = kids[k - 1];
        } else {
            nodes[static_cast<size_t>(self)].child1 = kids[0];
            nodes[static_cast<size_t>(self)].child2 = kids[1];
        }
    }
    return true;
}

std::string binary_newick_text(const BinaryTree& tree) {
    std::string text;
    if (tree.root < 0) return ";";
    // phase 0: opening; 1: between the children; 2: closing.
    std::vector<std::pair<int, int>> stack;
    // An explicit stack replaces recursion, so a very deep tree cannot exhaust the call stack.
    stack.emplace_back(tree.root, 0);
    while (!stack.empty()) {
        // index and phase refer into the stack, and emplace_back may move its storage. That is why
        // phase is updated before each push and neither is used after it; nd refers to the tree
        // and is not affected.
        auto& [index, phase] = stack.back();
        const BinaryNode& nd = tree.nodes[static_cast<size_t>(index)];
        if (nd.child1 < 0) {
            text += std::to_string(nd.label);
            if (index != tree.root) text += ":" + nd.length_text;
            stack.pop_back();
            continue;
        }
        if (phase == 0) {
            text += '(';
            phase = 1;
            stack.emplace_back(nd.child1, 0);
        } else if (phase == 1) {
            text += ',';
            phase = 2;
            stack.emplace_back(nd.child2, 0);
        } else {
            text += ')';
            // The root has no branch above it and so gets no length: the result looks like
            // "((1:0.1,2:0.2):0,3:0.3);".
            if (index != tree.root) text += ":" + nd.length_text;
            stack.pop_back();
        }
    }
    return text + ";";
}

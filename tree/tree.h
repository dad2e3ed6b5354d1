// tree/tree.h -- a tree of n genomes: the node records, the unrooted tree they hold and the
// current rooting.
//
// A tree of n genomes is one pool of 2n-1 records. Leaf i is record i (0 <= i < n); records
// n..2n-2 are inner nodes, 2n-2 being the root as built, which unroot() takes out so that the
// analysed tree is unrooted.
//
// Each record holds two views of the tree:
//  - the unrooted tree, as three neighbour slots (relative, length), every branch stored at
//    both ends with the same length;
//  - the current rooting (parent, child1, child2, dist), derived from the slots by root_at and
//    replaced by every later root_at.
// Slot searches always try slot 0, then 1, then 2 and take the first match. As built (by the
// Newick reader or the random tree builder) a non-root node holds its parent in slot 2 and an
// inner node its children in slots 0 and 1.
//
// What a calculation needs beyond this (the spectrum recursion's arrays, loss probabilities,
// marks) lives in that calculation's own workspace, so a const Tree is safe to share between
// threads: nothing here changes but through the non-const members.
#pragma once

#include <cstddef>
#include <vector>

#include "tavrigen/diagnostics.h"

namespace tavrigen {

struct Node {
    int id = 0;              // display number only; never used to find a node
    Node* parent = nullptr;  // towards the current root; empty at the root
    Node* child1 = nullptr;
    Node* child2 = nullptr;
    Node* relative[3] = {};  // neighbour in each slot, or empty
    float length[3] = {};    // branch length to each neighbour
    float dist = 0.0f;       // distance from the current root
};

class Tree {
public:
    Tree() = default;
    // 2n-1 records, every field zero and every link empty.
    explicit Tree(int leaves);
    // Copies relink every pointer into the copy's own records.
    Tree(const Tree& other);
    Tree& operator=(const Tree& other);
    Tree(Tree&&) noexcept = default;
    Tree& operator=(Tree&&) noexcept = default;

    int leaves() const { return leaves_; }
    int node_count() const { return static_cast<int>(nodes_.size()); }
    Node* nodes() { return nodes_.data(); }
    const Node* nodes() const { return nodes_.data(); }
    Node& operator[](int i) { return nodes_[static_cast<size_t>(i)]; }
    const Node& operator[](int i) const { return nodes_[static_cast<size_t>(i)]; }
    // Record index of a node of this tree; -1 for an empty link.
    int index_of(const Node* v) const { return v ? static_cast<int>(v - nodes_.data()) : -1; }

    // Roots the unrooted tree at record `index` (see root_subtree). Nodes that cannot be
    // rooted are reported in diagnostics.
    void root_at(int index, Diagnostics* diagnostics = nullptr);
    // Takes the built root (record 2n-2) out; see remove_built_root.
    void unroot();
    // Multiplies every branch length and dist by factor, from the root of the current rooting
    // at leaf 0 (the tree must be rooted there).
    void scale(float factor);

private:
    void relink_from(const Tree& other);

    std::vector<Node> nodes_;
    int leaves_ = 0;
};

// Roots the tree at node, entered from `from` (empty to make node the root): sets parent,
// child1, child2 and dist of every node reached, pre-order. The slot holding `from` (first
// match in slot order; an empty `from` matches the first empty slot) becomes the parent side,
// the other two slots child1 and child2 in slot order; dist = that slot's length + from's
// dist, 0 at the root. A node in none of whose slots `from` is found gets the warning
// "WARNING: not able to root tree in node <id>", keeps its other rooting fields, and its
// subtree is not visited. Rooting at a leaf of a consistent tree always works: the root leaf
// gets an empty child1 and its neighbour as child2. Iterative: any depth is safe.
void root_subtree(Node* node, Node* from, Diagnostics* diagnostics = nullptr);
// The same with the caller's scratch for the walk, so that a rooting repeated run after run
// allocates nothing.
void root_subtree(Node* node, Node* from, Diagnostics* diagnostics, std::vector<Node*>* scratch);

// The root of node's current rooting; empty for an empty node.
Node* find_root(Node* node);

// Takes the built root out: its two children (which hold it in slot 2) become neighbours
// through their slot 2, joined by one branch of length c2's + c1's, and each other's parent
// until the next rooting. The root record itself is left as it was, but nothing refers to it.
void remove_built_root(Node* root);

// Multiplies every branch length (at both ends) and every dist below node by factor. Called
// on the root of the current rooting; on another node the branch to its parent would be
// scaled at one end only.
void scale_rooted_tree(Node* node, float factor);

}  // namespace tavrigen

// spectrum/subset_enumeration.h -- the spectrum given a tree by enumerating every subset of
// genomes, from the loss probability of every directed branch.
//
// Same meaning and scale as spectrum/tree_conditional.h; the cost grows as 2^n.
// subset_enumeration_spectrum is the whole calculation; the steps below it are for the tests.
#pragma once

#include <vector>

#include "tree/tree.h"

namespace tavrigen {

// One pending evaluation of branch_loss_probability(u, w): the slot of u towards w, how many of
// w's children are done, and the running product of their values.
struct LossFrame {
    Node* u;
    int slot;
    int stage;
    float p;
};

// The enumeration's own copy of the tree (it re-roots at every genome) and, by record, the loss
// probability of each of the three slots (-1: not computed) and the marks (0 none, 1 spanning
// subtree, 2 visited by the loss walk). Reused between calls.
struct EnumerationWorkspace {
    Tree tree;
    std::vector<float> loss;
    std::vector<int> marks;
    std::vector<int> subset;
    std::vector<LossFrame> frames;
    std::vector<Node*> pending;
    std::vector<Node*> path;

    // Takes a copy of the tree (as it is rooted) and sizes the tables; every loss probability
    // and mark 0, as for a fresh tree.
    void attach(const Tree& source);
    float& loss_of(const Node* v, int slot) {
        return loss[static_cast<size_t>(3 * (v - tree.nodes()) + slot)];
    }
    int& mark_of(const Node* v) { return marks[static_cast<size_t>(v - tree.nodes())]; }
};

// The spectrum of the tree for loss rate rho, per unit of theta/rho, into out[0..n-1]: the
// tree is copied into the workspace, rooted at genome 0, every loss probability computed,
// rooted at genome 0 again, and every subset enumerated. The tree itself is only read.
void subset_enumeration_spectrum(const Tree& tree, float rho, EnumerationWorkspace& ws, float* out);

// Sets all three loss probabilities of node and of every node below it to -1.
void reset_loss_probabilities(Node* node, EnumerationWorkspace& ws);

// Clears marks below node in the current rooting: type 0 clears every mark, type 1 only marks
// 1, type 2 only marks 2; clear_marks_of_tree from the root of node's rooting.
void clear_marks(Node* node, int type, EnumerationWorkspace& ws);
void clear_marks_of_tree(Node* node, int type, EnumerationWorkspace& ws);

// Marks node and climbs, marking, until the parent is marked or there is none; returns the path
// length as differences of dist (not the stored lengths), in float, nested from the top:
// (d0 - d1) + ((d1 - d2) + (... + top)), where top is the last node's dist (it is the root) or
// its difference to its marked parent. Needs a rooted tree.
float mark_path_to_root(Node* node, EnumerationWorkspace& ws);

// Roots the tree at pool[leaves[0]], clears every mark, marks the subtree spanned by the count
// >= 1 distinct leaves (marked is then 1 exactly on its nodes, 0 elsewhere) and returns its
// total branch length, summed leaf by leaf in the given order. Leaves the tree rooted at
// pool[leaves[0]].
float mark_spanning_subtree(const int* leaves, int count, Node* pool, EnumerationWorkspace& ws);

// The loss probability of node's slot towards neighbour (a child of node in the current
// rooting, or empty), computed and stored if still negative: the probability that a gene
// present at node is lost towards every genome beyond neighbour, e p + (1 - e) with
// e = exp(-rho L / 2) for the branch and p the product of neighbour's values towards its
// children. A value already there is kept whatever rho it came from, so
// reset_loss_probabilities must precede a new rho. With an empty neighbour it returns 0 and,
// while any of node's values is negative, sets node's empty slots to 0. Iterative: any tree
// depth is safe.
float branch_loss_probability(Node* node, Node* neighbour, float rho, EnumerationWorkspace& ws);

// Computes every slot's loss probability. Leaves the tree rooted at genome count-1.
void compute_all_loss_probabilities(Node* pool, int count, float rho, EnumerationWorkspace& ws);

// Loss factor of the walk from genome v up to the marked subtree (marks 1): 1 for a marked or
// already visited node, else marks the path 2 and returns the loss probability of the marked
// node's slot towards the side it was entered from, or 1 where that side has been counted.
float loss_to_marked_subtree(Node* v, EnumerationWorkspace& ws);

// Product of loss_to_marked_subtree over genomes 0..count-1.
float total_loss(Node* pool, int count, EnumerationWorkspace& ws);

// Enumerates the k-subsets in lexicographic order and adds their probabilities into *out,
// float, in that order. subset has room for k indices; depth and start are 0 at the top.
// Recursion depth is at most k.
void add_subsets_of_size(int* subset, int count, int k, int depth, int start, Node* pool, float* out,
                         float rho, EnumerationWorkspace& ws);

// Fills out[0..count-1] from the computed loss probabilities of the workspace's tree, rooted
// at genome 0. Leaves it rooted at genome 0, every node marked 1.
void enumerate_subsets(Node* pool, int count, float* out, float rho, EnumerationWorkspace& ws);

}  // namespace tavrigen

// prep/prune_tree.h -- a named tree cut down to the leaves of a given set of names.
//
// Leaves whose names are not kept go, and so does every inner node left with no leaf below it.
// An inner node left with a single child stays as it is: the rooted binary form (binarize.h)
// merges it into its child's branch by summing the lengths top-down in double, as it merges the
// single-child nodes of a tree builder's output, so every path between two kept leaves keeps
// its length.
#pragma once

#include <string>
#include <unordered_set>

#include "prep/named_newick.h"

// What pruning took away, for the notes of the command.
struct PruneCounts {
    long leaves_removed = 0;  // leaves whose names are not kept
    long inner_removed = 0;   // inner nodes with no kept leaf below them
    long left_single = 0;     // inner nodes that had two or more children and are left with one
};

// The nodes of `tree` with a kept leaf at or below them, in the same pre-order, with their
// names and lengths unchanged and parent and child indices renumbered. Empty (no nodes) when no
// leaf is kept.
NamedTree prune_tree(const NamedTree& tree, const std::unordered_set<std::string>& keep, PruneCounts* counts);

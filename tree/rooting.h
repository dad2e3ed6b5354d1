// tree/rooting.h -- roots the unrooted tree at a node, walks the rooting,
// and marks the subtree spanned by a set of leaves.
//
// Every walk here is iterative (an explicit stack), so a caterpillar tree of
// any size is safe; the visiting orders are those of the recursive
// definitions: a node, then child1's subtree, then child2's.
#pragma once

struct Node;

// Roots the tree at node, entered from `from` (empty to make node the root):
// sets parent, child1, child2 and dist of every node reached, pre-order.
// The slot holding `from` (first match in slot order; an empty `from`
// matches the first empty slot) becomes the parent side, the other two
// slots child1 and child2 in slot order; dist = that slot's length + from's
// dist, 0 at the root. A node in none of whose slots `from` is found gets
// the line "WARNING: not able to root tree in node <id>", keeps its other
// rooting fields, and its subtree is not visited. Rooting at a leaf of a
// consistent tree always works: the root leaf gets an empty child1 and its
// neighbour as child2.
void root_subtree(Node* node, Node* from);

// The root of node's current rooting; empty for an empty node.
Node* find_root(Node* node);

// Clears marks below node in the current rooting: type 0 clears every mark,
// type 1 only marks 1, type 2 only marks 2.
void clear_marks(Node* node, int type);
void clear_marks_of_tree(Node* node, int type);

// Sets all three lossp of node and of every node below it to -1.
void reset_loss_probabilities(Node* node);

// Marks node and climbs, marking, until the parent is marked or there is
// none; returns the path length as differences of dist (not the stored
// lengths), in float, nested from the top: (d0 - d1) + ((d1 - d2) + (... +
// top)), where top is the last node's dist (it is the root) or its
// difference to its marked parent. Needs a rooted tree.
float mark_path_to_root(Node* node);

// Roots the tree at pool[leaves[0]], clears every mark, marks the subtree
// spanned by the count >= 1 distinct leaves (marked is then 1 exactly on its
// nodes, 0 elsewhere) and returns its total branch length, summed leaf by
// leaf in the given order. Leaves the tree rooted at pool[leaves[0]].
float mark_spanning_subtree(const int* leaves, int count, Node* pool);

// Takes the built root out: its two children (which hold it in slot 2)
// become neighbours through their slot 2, joined by one branch of length
// c2's + c1's, and each other's parent until the next root_subtree. The root
// record itself is left as it was, but nothing refers to it any more.
void remove_built_root(Node* root);

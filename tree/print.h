// tree/print.h -- prints the current rooting of a pool, node by node, for
// people to read (option -p).
#pragma once

struct Node;

// Pre-order: for every node the links line (ids of node, parent, child1,
// child2; -1 for an empty link), print_loss_line, print_length_line, print_symmetric_loss_line
// and an empty line. An empty node prints nothing. Changes nothing.
void print_rooted_tree(Node* node);

// One value line each, for the relatives parent, child1, child2 in this
// order: the value of the first slot holding the relative (an empty relative
// matches the first empty slot), lossp resp. length; print_symmetric_loss_line prints
// the digit 0 in all three columns. Each printer first does the lookups and
// prints "WARNING: <relative> is not a neighbor" for a relative in no slot
// (its value is then 0) and "WARNING: relatives != neighbors" when both
// children are set but fewer than three slots were matched; so one
// inconsistency is reported by all three printers.
void print_loss_line(Node* node);
void print_length_line(Node* node);
void print_symmetric_loss_line(Node* node);

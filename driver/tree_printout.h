// driver/tree_printout.h -- the current rooting of a tree, node by node, as text for people to
// read (option -p).
#pragma once

#include <string>

#include "tree/tree.h"

namespace tavrigen {

// Pre-order: for every node the links line (ids of node, parent, child1, child2; -1 for an
// empty link; every node marked 0), loss_line, length_line, symmetric_loss_line and an empty
// line. An empty node gives nothing.
std::string rooted_tree_printout(const Node* node);

// One value line each, for the relatives parent, child1, child2 in this order: the value of the
// first slot holding the relative (an empty relative matches the first empty slot), loss
// probability resp. length; the prepared tree of a run has computed no loss probabilities, so
// loss_line shows 0.00, and symmetric_loss_line the digit 0, in all three columns. Each
// line is preceded by the warnings of its lookups: "WARNING: <relative> is not a neighbor" for
// a relative in no slot (its value is then 0) and "WARNING: relatives != neighbors" when both
// children are set but fewer than three slots were matched; so one inconsistency is reported
// by all three lines.
std::string loss_line(const Node* node);
std::string length_line(const Node* node);
std::string symmetric_loss_line(const Node* node);

}  // namespace tavrigen

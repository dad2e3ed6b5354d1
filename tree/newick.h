// tree/newick.h -- reads Newick text into a node pool.
//
// Grammar (no whitespace, the final ';' already removed):
//   node text     = "(" children text ")" info text  |  info text
//   children text = node text [ "," node text ]      (top-level commas only)
//   info text     = [label] [":" length]
// Parentheses, commas and colons always act as syntax; there is no quoting.
//
// How a node text is taken apart, whatever it holds:
//  - its last ')' splits it: the children text runs from its second character
//    up to that ')', the info text is what follows; without a ')' the whole
//    text is info. The node is a leaf when its children text is empty or "()".
//  - the children text is cut at its commas of parenthesis depth 0, counted
//    from the start of the children text ("(" +1, ")" -1, so depth may go
//    below 0). Parts: the text before the first such comma, and the text
//    after it, which is read only when it is the last part.
//  - the info text is cut at ':' into tokens (runs of other characters; empty
//    tokens do not count). No token: id = pool index, length 0. One token: a
//    length when the info text starts with ':' (id = pool index), else a
//    label (length 0). Two or more: label and length; a third token prints
//    the warning line and is ignored with everything after it.
//  - a label's value is its longest leading optionally signed decimal integer
//    (as atoi would read it), 0 if none; a length's value is its longest
//    leading optionally signed decimal number (digits, optional fraction,
//    optional exponent; "5", "5.", ".5", "1e-3"), 0 if none, converted in
//    double and stored as float. "inf", "nan" and hex forms read as 0.
//
// Numbering: leaves take pool indices 0, 1, 2, ... in text order; inner
// nodes take poolsize-1, poolsize-2, ... in pre-order (a node, then its
// first child's subtree, then its second's), so the root lands at
// poolsize-1. A node without a label gets its own pool index as id. Each
// node holds its parent in slot 2 and in parent; an inner node its first
// child in slot 0 and child1, its second child in slot 1 and child2; every
// branch length is stored at both ends. Nothing else of the pool is touched,
// and the pool must start cleared (make_pool).
//
// Warnings, added to diagnostics in the order the reader meets them, in pre-order (for
// each node: its warning, then its errors, then its children's messages):
//   "WARNING: too many ':' in newick file additional information is ignored"
//   "ERROR: node with more than three neighbours found" -- once for every
//       top-level comma after the first; only the first child is then read.
//
// The pool has room for (poolsize+1)/2 leaves and poolsize-(poolsize+1)/2
// inner nodes. Surplus nodes (more leaves or inner nodes than that) are
// numbered and read, so every message still appears, but nothing of them is
// stored, and a stored node whose parent is surplus stays unlinked: the
// reader never writes outside the pool. The caller checks the counters: the
// text is a binary tree of n leaves filling a pool of 2n-1 records exactly
// when leaveid == n, innerid == n-1 and unbalanced == 0 (add malformed == 0
// to refuse texts that only happen to read as such a tree).
//
// The walk is iterative and linear in the text's length (plus a sort of its
// commas), so any nesting depth and any length of text is safe.
#pragma once

#include <string>
#include <string_view>

#include "tavrigen/diagnostics.h"
#include "tree/tree.h"

namespace tavrigen {

// Counters of next_node_index, and what the reader found.
struct NewickReader {
    int leaveid = 0;     // leaves numbered so far, stored or not
    int innerid = 0;     // inner nodes numbered so far, stored or not
    int unbalanced = 0;  // 1: some ')' closes no '(' or some '(' is never closed
    int malformed = 0;   // nodes whose text breaks the grammar otherwise: it holds
                         // a ')' but does not start with '(', or its info text
                         // holds a '(' or a ','
};

// Reads the tree text into a pool of poolsize records (the driver passes
// 2n-1). The text ends at its first NUL byte, if it holds one, as a C string
// would. The counters keep counting from where the reader left them, so a
// fresh NewickReader goes with every tree.
void parse_newick(NewickReader& reader, std::string_view text, int poolsize, Node* pool,
                  Diagnostics* diagnostics = nullptr);

// The pool index for the next node: the next leaf index (leaveid, then
// leaveid+1) or poolsize-1-innerid (then innerid+1). Surplus nodes get
// indices at or beyond the other kind's range, or negative ones.
int next_node_index(NewickReader& reader, int isleaf, int poolsize);

// Reads label and length from an info text; stores them in pool[index] and
// links the node to pool[parent] at both ends: for side 0 through the
// parent's child1 and slot 0, for side 1 through child2 and slot 1. parent
// -1 leaves the node's parent and slot 2 empty; index -1 stores nothing
// (a surplus node). Adds the too-many-':' warning. Returns the length.
float read_label_and_length(std::string_view info, int index, int parent, Node* pool, int side,
                            Diagnostics* diagnostics = nullptr);

// Why a tree text cannot be used: the message as the program prints it, and where the text
// first breaks (line and column from 1, of the text as given) and what was expected there.
struct ParseError {
    std::string message;
    int line = 0;
    int column = 0;
    std::string expected;
};

// The outcome of parse_tree: the tree as read (rooted at its built root 2n-2) when ok, the
// reader's warnings in their order either way.
struct TreeParse {
    bool ok = false;
    Tree tree;
    Diagnostics diagnostics;
    ParseError error;
};

// The messages of parse_tree's errors.
inline constexpr const char kMissingSemicolon[] = "ERROR: ';' in newick tree is missing\n";
inline constexpr const char kUnbalanced[] = "ERROR: unbalanced parentheses in newick tree\n";
inline constexpr const char kNotBinary[] =
    "ERROR: the tree is not binary: every inner node must have exactly two children\n";

// Reads a whole tree text, ';' included (what follows a NUL byte is ignored), as a binary
// tree of exactly n leaves: leaves 0..n-1 and inner nodes n..2n-2 all filled and linked.
// Anything else is an error; a missing ';' is reported before the text is read, the other
// errors after the reader's warnings.
[[nodiscard]] TreeParse parse_tree(std::string_view text, int n);

}  // namespace tavrigen

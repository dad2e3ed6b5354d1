// prep/named_newick.h -- reads a tree as tree builders write it into a multifurcating tree with names.
//
// Accepted syntax (the common dialect of tree builders' output):
//   tree    = subtree [":" length] ";"      (whitespace and comments may follow the ';')
//   subtree = "(" subtree { "," subtree } ")" [name] [":" length]   an inner node
//           | name [":" length]                                      a leaf
//   name    = unquoted run of characters other than whitespace and ( ) [ ] ' : ; ,
//             (taken literally: underscores stay underscores, so the names match a table)
//           | "'" quoted text "'"           ('' inside stands for one ')
//   length  = [+-] digits [. [digits]] | [+-] . digits, then an optional exponent e[+-]digits
// Whitespace and line breaks may stand between any two tokens; a comment "[...]" may stand
// wherever whitespace may. An inner node's name (a support value, most often) is kept but has
// no meaning here. A missing length reads as 0; nodes may have any number of children.
// A final ';' may be left out at the end of the text.
//
// Every leaf must have a name (a name may be given inside quotes as ''); the reader does not
// compare names, so duplicates are left to the caller.
//
// The reader is iterative: any nesting depth (a caterpillar of 100000 leaves) is safe.
#pragma once

#include <string>
#include <vector>

// One node of a rooted tree with any number of children.
struct NamedNode {
    int parent = -1;            // index of the parent node, -1 at the root
    std::vector<int> children;  // in text order; empty for a leaf
    std::string name;           // as read, quotes removed; may be empty for an inner node
    std::string length_text;    // the length exactly as written; empty when missing
    double length = 0.0;        // its value (strtod), 0 when missing
};

// A tree read from text. Nodes are in pre-order (a node before its children, children in text
// order), so nodes[0] is the root; leaves are the nodes without children.
struct NamedTree {
    std::vector<NamedNode> nodes;
};

// Where reading failed: 1-based line and column (column counted in bytes) and a message.
struct NewickError {
    int line = 0;
    int column = 0;
    std::string message;
};

// Reads one tree from `text`. Returns true and fills `tree` on success; on failure returns
// false, fills `error` with the position of the first character that could not be read, and
// leaves `tree` unspecified. A length must be finite as a double and as a float.
bool read_named_newick(const std::string& text, NamedTree* tree, NewickError* error);

// Whether `text` is a whole decimal number in the length syntax above.
bool is_decimal_length(const std::string& text);

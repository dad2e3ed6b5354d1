// tests/reference/newick_reference.h -- the Newick reader written the
// obvious way (recursive, a copy of every piece of text), to check the
// indexed reader against on small texts.
#pragma once

#include <string>

#include "tavrigen/diagnostics.h"
#include "tree/tree.h"

namespace reference {

struct NewickCounts {
    int leaveid = 0;
    int innerid = 0;
};

// Same numbering, storing, linking and messages as tavrigen::parse_newick, for
// texts without NUL bytes. Recursion depth is the text's nesting depth.
void parse_newick(NewickCounts& counts, const std::string& text, int parent, int poolsize,
                  tavrigen::Node* pool, int side, tavrigen::Diagnostics* diagnostics);

}  // namespace reference

// tests/reference/newick_reference.cpp -- the recursive Newick reader that
// copies every piece of text.
#include "reference/newick_reference.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace reference {

using tavrigen::add_warning;
using tavrigen::Diagnostics;
using tavrigen::Node;

namespace {

// Cuts at the last ')', so "(A,B)C:1" gives children "A,B" and info "C:1". The first character is
// dropped as the opening parenthesis. Returns nonzero for a leaf, which includes "()" and "(())".
int split_childs_info(const std::string& text, std::string& children, std::string& info) {
    size_t close = text.rfind(')');
    if (close == std::string::npos) {
        children.clear();
        info = text;
    } else {
        // A ')' at position 0 would make close - 1 wrap around, hence the separate case.
        children = close >= 1 ? text.substr(1, close - 1) : std::string();
        info = text.substr(close + 1);
    }
    return children.empty() || children == "()";
}

// Counts only commas outside all parentheses: "a,(b,c)" splits into "a" and "(b,c)" and returns 2.
// second is filled for exactly one such comma; with more, each extra one adds a warning and first
// still ends at the first comma.
int splitchilds(const std::string& children, std::string& first, std::string& second,
                Diagnostics* diagnostics) {
    if (children.empty()) return 0;
    int depth = 0;
    int commas = 0;
    size_t firstcomma = std::string::npos;
    for (size_t i = 0; i < children.size(); i++) {
        if (children[i] == '(') depth++;
        if (children[i] == ')') depth--;
        if (children[i] == ',' && depth == 0) {
            commas++;
            if (commas == 1) firstcomma = i;
            if (commas >= 2) add_warning(diagnostics, "ERROR: node with more than three neighbours found\n");
        }
    }
    first = children.substr(0, firstcomma);
    if (commas == 1) second = children.substr(firstcomma + 1);
    return commas + 1;
}

// The longest prefix of the form [+-] (digits [. digits] | . digits)
// [e [+-] digits], found by remembering where each accepting state was left.
float decimalvalue(const char* token) {
    // end marks the last accepted position while i looks ahead, so "2.5e" keeps "2.5" because no
    // digit follows the e. Cutting the text before atof also keeps out forms atof would take
    // itself, such as hexadecimal, "inf" and "nan".
    size_t i = 0, end = 0;
    bool mantissa = false;
    if (token[i] == '+' || token[i] == '-') i++;
    while (std::isdigit(static_cast<unsigned char>(token[i]))) mantissa = true, end = ++i;
    if (token[i] == '.') {
        i++;
        if (mantissa) end = i;
        while (std::isdigit(static_cast<unsigned char>(token[i]))) mantissa = true, end = ++i;
    }
    if (!mantissa) return 0.0f;
    i = end;
    if (token[i] == 'e' || token[i] == 'E') {
        i++;
        if (token[i] == '+' || token[i] == '-') i++;
        while (std::isdigit(static_cast<unsigned char>(token[i]))) end = ++i;
    }
    return static_cast<float>(std::atof(std::string(token, end).c_str()));
}

void read_label_and_length(const std::string& info, int index, int parent, Node* pool, int side,
                           Diagnostics* diagnostics) {
    // strtok writes into its input, so it gets a mutable, NUL-terminated copy.
    std::vector<char> copy(info.begin(), info.end());
    copy.push_back('\0');
    char* first = std::strtok(copy.data(), ":");
    char* second = first ? std::strtok(nullptr, ":") : nullptr;
    char* third = second ? std::strtok(nullptr, ":") : nullptr;
    if (third)
        add_warning(diagnostics, "WARNING: too many ':' in newick file additional information is ignored\n");
    int id = index;
    float length = 0.0f;
    if (first && !second) {
        // strtok skips leading delimiters, so ":0.5" and "7" both give a single token; the first
        // character of info tells a length from a label.
        if (info[0] == ':')
            length = decimalvalue(first);
        else
            id = std::atoi(first);
    } else if (second) {
        id = std::atoi(first);
        length = decimalvalue(second);
    }
    // A node without a slot stops only here, after its text has been read, so the warning about
    // extra colons is still given.
    if (index < 0) return;
    pool[index].id = id;
    pool[index].length[2] = length;
    if (parent < 0) {
        pool[index].relative[2] = nullptr;
        pool[index].parent = nullptr;
        return;
    }
    pool[index].relative[2] = &pool[parent];
    pool[index].parent = &pool[parent];
    // The link and the length are stored at both ends of the branch, and the two copies must
    // agree.
    if (side == 0) {
        pool[parent].child1 = &pool[index];
        pool[parent].relative[0] = &pool[index];
        pool[parent].length[0] = length;
    } else {
        pool[parent].child2 = &pool[index];
        pool[parent].relative[1] = &pool[index];
        pool[parent].length[1] = length;
    }
}

}  // namespace

// Numbers nodes in the order they are met, a parent before its children and the first child's
// whole subtree before the second. Leaves count up from 0 and inner nodes down from poolsize - 1:
// with poolsize 5, "((A,B),C)" puts the leaves in 0, 1, 2, the root in 4 and (A,B) in 3.
void parse_newick(NewickCounts& counts, const std::string& text, int parent, int poolsize, Node* pool,
                  int side, Diagnostics* diagnostics) {
    std::string children, info, first, second;
    int isleaf = split_childs_info(text, children, info);
    int leafroom = (poolsize + 1) / 2;
    // Must be decided before the next line advances the counters. They advance even for a node
    // that finds no room, so they end as totals of the text, not of the pool.
    bool stored = isleaf ? counts.leaveid < leafroom : counts.innerid < poolsize - leafroom;
    int index = isleaf ? counts.leaveid++ : poolsize - 1 - counts.innerid++;
    if (!stored) index = -1;
    if (side == -1 && index >= 0) {
        pool[index].parent = nullptr;
        pool[index].relative[2] = nullptr;
        pool[index].length[2] = 0.0f;
    }
    read_label_and_length(info, index, parent, pool, side, diagnostics);
    int parts = splitchilds(children, first, second, diagnostics);
    if (isleaf) return;
    // An index of -1 is passed on as the parent, so children of an unstored node that get a slot
    // themselves are left without a parent.
    parse_newick(counts, first, index, poolsize, pool, 0, diagnostics);
    if (parts == 2) {
        parse_newick(counts, second, index, poolsize, pool, 1, diagnostics);
    } else if (index >= 0) {
        pool[index].child2 = nullptr;
        pool[index].relative[1] = nullptr;
        pool[index].length[1] = 0.0f;
    }
}

}  // namespace reference

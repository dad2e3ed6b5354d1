// prep/named_newick.cpp -- reads a tree as tree builders write it into a multifurcating tree with names.
#include "prep/named_newick.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "io/decimal_text.h"

namespace {

// The set is spelled out instead of using isspace, so the answer does not depend on the locale and
// a byte of a UTF-8 name is never taken for a blank.
bool isblankchar(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// These end an unquoted name or length. In ab'c' the name is ab, and parse then fails at the
// quote.
bool isdelimiter(char c) {
    return isblankchar(c) || c == '(' || c == ')' || c == '[' || c == ']' || c == '\'' || c == ':' ||
           c == ';' || c == ',';
}

// A cursor over the text, moved by parse. Its methods report trouble through fail and parse
// returns at the first false, so nothing is read after a failure. The text is held by reference
// and must outlive the Reader.
struct Reader {
    const std::string& text;
    size_t pos = 0;
    // Where the first failure was seen; failed stays true from then on.
    bool failed = false;
    size_t error_pos = 0;
    std::string message;

    explicit Reader(const std::string& t) : text(t) {}

    bool atend() const { return pos >= text.size(); }
    char peek() const { return text[pos]; }

    // Keeps just the first failure. It returns false so that a caller can report and leave in one
    // statement; where is a byte offset that toposition later turns into line and column.
    bool fail(size_t where, const std::string& what) {
        if (!failed) {
            failed = true;
            error_pos = where;
            message = what;
        }
        return false;
    }

    // A description of what stands at the current position, for messages.
    std::string found() const {
        if (atend()) return "the text ends";
        // Without the cast a byte from 0x80 up would be negative where char is signed, and would
        // pass for a control character below.
        unsigned char c = static_cast<unsigned char>(text[pos]);
        if (c == '\n' || c == '\r') return "found a line break";
        if (c < 0x20 || c == 0x7f) return "found a control character";
        return std::string("found '") + text[pos] + "'";
    }

    // Skips whitespace and bracket comments; false on an unterminated comment.
    bool skip() {
        while (!atend()) {
            char c = peek();
            if (isblankchar(c)) {
                pos++;
            } else if (c == '[') {
                size_t start = pos;
                // The first ']' ends the comment, so brackets do not nest: after [a[b]c] reading
                // goes on at c.
                size_t close = text.find(']', pos + 1);
                if (close == std::string::npos) return fail(start, "a comment '[' is never closed by ']'");
                pos = close + 1;
            } else {
                break;
            }
        }
        return true;
    }

    // Reads a name at the current position (quoted or not); an absent name gives "".
    bool name(std::string* out) {
        out->clear();
        if (atend()) return true;
        if (peek() == '\'') {
            size_t start = pos;
            pos++;
            while (true) {
                if (atend()) return fail(start, "a quoted name is never closed by '");
                char c = peek();
                pos++;
                if (c == '\'') {
                    // A quote closes the name only if no other quote follows. In 'a''b' the second
                    // quote has one behind it, so a single quote joins the name and reading goes
                    // on at b.
                    if (!atend() && peek() == '\'') {
                        out->push_back('\'');
                        pos++;
                    } else {
                        return true;
                    }
                } else {
                    out->push_back(c);
                }
            }
        }
        size_t start = pos;
        while (!atend() && !isdelimiter(peek())) pos++;
        out->assign(text, start, pos - start);
        return true;
    }

    // Reads an optional ":" length after a node's name.
    bool length(NamedNode* node) {
        if (!skip()) return false;
        // A missing colon is no error. length_text then stays empty, which keeps a missing length
        // apart from a written 0.
        if (atend() || peek() != ':') return true;
        pos++;
        if (!skip()) return false;
        size_t start = pos;
        while (!atend() && !isdelimiter(peek())) pos++;
        std::string t(text, start, pos - start);
        if (t.empty()) {
            pos = start;
            return fail(start, "expected a branch length after ':' but " + found());
        }
        // Tested before strtod, which would also take inf, nan and hexadecimal numbers and would
        // silently stop at the x of 0.1x.
        if (!is_decimal_length(t))
            return fail(start, "the branch length '" + t + "' is not a decimal number");
        double v = std::strtod(t.c_str(), nullptr);
        // 1e39 is finite as a double but above FLT_MAX (about 3.4e38), so it is refused.
        if (!std::isfinite(v) || std::fabs(v) > static_cast<double>(FLT_MAX))
            return fail(start, "the branch length '" + t + "' is out of range");
        node->length_text = t;
        node->length = v;
        return true;
    }
};

void toposition(const std::string& text, size_t where, NewickError* error) {
    int line = 1;
    int column = 1;
    for (size_t i = 0; i < where && i < text.size(); i++) {
        if (text[i] == '\n') {
            line++;
            column = 1;
        } else {
            column++;
        }
    }
    error->line = line;
    error->column = column;
}

// The stack open replaces recursion. Each turn of the outer loop starts a subtree; the inner loop
// runs after a finished one and closes parents until a comma or the end. In (a,b)c; the parent is
// node 0, a is 1, b is 2, and node 0 gets the name c once its ')' is read.
bool parse(Reader& r, NamedTree* tree) {
    std::vector<NamedNode>& nodes = tree->nodes;
    std::vector<int> open;  // the inner nodes whose ')' is still to come, innermost last
    // A UTF-8 byte order mark, as some editors save files.
    if (r.text.compare(0, 3, "\xEF\xBB\xBF") == 0) r.pos = 3;

    while (true) {
        // A subtree starts here.
        if (!r.skip()) return false;
        int parent = open.empty() ? -1 : open.back();
        if (!r.atend() && r.peek() == '(') {
            nodes.push_back(NamedNode());
            // Nodes are linked by index because push_back may move the whole vector, which would
            // break pointers.
            int self = static_cast<int>(nodes.size()) - 1;
            nodes[self].parent = parent;
            if (parent >= 0) nodes[parent].children.push_back(self);
            open.push_back(self);
            r.pos++;
            continue;
        }
        size_t start = r.pos;
        NamedNode leaf;
        if (!r.name(&leaf.name)) return false;
        if (leaf.name.empty()) {
            // name() has stepped over an empty pair of quotes. Going back lets the next test see
            // the quote and tell '' from an absent name.
            r.pos = start;
            if (!r.atend() && r.peek() == '\'') return r.fail(start, "a leaf has the empty name ''");
            return r.fail(start, "expected a leaf name or '(' but " + r.found());
        }
        if (!r.length(&leaf)) return false;
        leaf.parent = parent;
        nodes.push_back(leaf);
        if (parent >= 0) nodes[parent].children.push_back(static_cast<int>(nodes.size()) - 1);

        // After a subtree: a sibling, the end of the parent, or the end of the tree.
        while (true) {
            if (!r.skip()) return false;
            // With no parent open the tree is complete, even when it is a single leaf.
            if (open.empty()) {
                if (!r.atend() && r.peek() == ';') {
                    r.pos++;
                    if (!r.skip()) return false;
                    if (!r.atend() && r.peek() == '(')
                        return r.fail(r.pos, "a second tree follows the first; give one tree per file");
                }
                if (!r.atend()) return r.fail(r.pos, "expected the end of the tree but " + r.found());
                return true;
            }
            if (r.atend()) return r.fail(r.pos, "expected ',' or ')' but " + r.found());
            char c = r.peek();
            if (c == ',') {
                r.pos++;
                break;
            }
            if (c != ')') return r.fail(r.pos, "expected ',' or ')' but " + r.found());
            r.pos++;
            int self = open.back();
            open.pop_back();
            if (!r.skip()) return false;
            std::string label;
            if (!r.name(&label)) return false;
            nodes[self].name = label;
            // The pointer into nodes holds for this call because length() adds no node.
            if (!r.length(&nodes[self])) return false;
        }
    }
}

}  // namespace

bool is_decimal_length(const std::string& t) {
    return !t.empty() && tavrigen::decimal_prefix_length(t) == t.size();
}

bool read_named_newick(const std::string& text, NamedTree* tree, NewickError* error) {
    // Cleared so that the root is nodes[0] even when the caller passes a tree used before.
    tree->nodes.clear();
    Reader r(text);
    if (parse(r, tree)) return true;
    toposition(text, r.error_pos, error);
    error->message = r.message;
    return false;
}

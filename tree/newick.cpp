// tree/newick.cpp -- reads Newick text into a node pool.
#include "tree/newick.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "io/decimal_text.h"
#include "tree/tree.h"

namespace tavrigen {

namespace {

const char* const kTooManyColons = "WARNING: too many ':' in newick file additional information is ignored\n";
const char* const kTooManyChildren = "ERROR: node with more than three neighbours found\n";

bool isdigitchar(char c) { return c >= '0' && c <= '9'; }

// Value of the longest leading optionally signed decimal integer, 0 if none.
// The digits go through strtol and a narrowing to int, which is what atoi
// does with them (also for values beyond int).
int labelvalue(std::string_view s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) i++;
    size_t digits = i;
    while (i < s.size() && isdigitchar(s[i])) i++;
    if (i == digits) return 0;
    std::string prefix(s.substr(0, i));
    return static_cast<int>(std::strtol(prefix.c_str(), nullptr, 10));
}

// Value of the longest leading optionally signed decimal number, 0 if none.
// Only the decimal prefix reaches strtod, so "inf", "nan" and hex forms,
// which strtod would take, read as 0 here.
float lengthvalue(std::string_view s) {
    const size_t length = decimal_prefix_length(s);
    if (length == 0) return 0.0f;
    std::string prefix(s.substr(0, length));
    return static_cast<float>(std::strtod(prefix.c_str(), nullptr));
}

// The commas of the whole text, ordered by (depth before the comma, position),
// so that the commas of depth d inside [b, e) form one contiguous run.
struct CommaIndex {
    std::vector<std::pair<long, size_t>> commas;

    // First comma of depth d in [b, e) and the number of them.
    size_t find(long depth, size_t b, size_t e, size_t* first) const {
        auto lo = std::lower_bound(commas.begin(), commas.end(), std::make_pair(depth, b));
        auto hi = std::lower_bound(lo, commas.end(), std::make_pair(depth, e));
        if (lo != hi) *first = lo->second;
        return static_cast<size_t>(hi - lo);
    }
};

// One node text still to read: text[b, e), entered with parenthesis depth
// `depth` at b (counted from the start of the whole text).
struct Piece {
    size_t b;
    size_t e;
    long depth;
    int parent;  // stored pool index of the parent, -1 for none
    int side;    // 0 first child, 1 second child, -1 root
};

}  // namespace

int next_node_index(NewickReader& reader, int isleaf, int poolsize) {
    if (isleaf) return reader.leaveid++;
    return poolsize - 1 - reader.innerid++;
}

float read_label_and_length(std::string_view info, int index, int parent, Node* pool, int side,
                            Diagnostics* diagnostics) {
    // The first two ':'-separated tokens, and whether a third exists.
    std::string_view tokens[2];
    int found = 0;
    bool third = false;
    size_t i = 0;
    while (i < info.size()) {
        if (info[i] == ':') {
            i++;
            continue;
        }
        size_t start = i;
        while (i < info.size() && info[i] != ':') i++;
        if (found == 2) {
            third = true;
            break;
        }
        tokens[found++] = info.substr(start, i - start);
    }
    if (third) add_warning(diagnostics, kTooManyColons);

    int id = index;
    float length = 0.0f;
    if (found == 1) {
        if (info[0] == ':')
            length = lengthvalue(tokens[0]);
        else
            id = labelvalue(tokens[0]);
    } else if (found == 2) {
        id = labelvalue(tokens[0]);
        length = lengthvalue(tokens[1]);
    }

    if (index >= 0) {
        Node& node = pool[index];
        node.id = id;
        node.length[2] = length;
        if (parent < 0) {
            node.relative[2] = nullptr;
            node.parent = nullptr;
        } else {
            Node& up = pool[parent];
            node.relative[2] = &up;
            node.parent = &up;
            if (side == 0) {
                up.child1 = &node;
                up.relative[0] = &node;
                up.length[0] = length;
            } else if (side == 1) {
                up.child2 = &node;
                up.relative[1] = &node;
                up.length[1] = length;
            }
        }
    }
    return length;
}

void parse_newick(NewickReader& reader, std::string_view text, int poolsize, Node* pool,
                  Diagnostics* diagnostics) {
    text = text.substr(0, text.find('\0'));
    const int leafroom = poolsize > 0 ? (poolsize + 1) / 2 : 0;
    const int innerroom = poolsize > 0 ? poolsize - leafroom : 0;

    CommaIndex index;
    long depth = 0;
    for (size_t i = 0; i < text.size(); i++) {
        char c = text[i];
        if (c == '(') {
            depth++;
        } else if (c == ')') {
            depth--;
            if (depth < 0) reader.unbalanced = 1;
        } else if (c == ',') {
            index.commas.emplace_back(depth, i);
        }
    }
    if (depth != 0) reader.unbalanced = 1;
    std::stable_sort(
        index.commas.begin(), index.commas.end(),
        [](const std::pair<long, size_t>& a, const std::pair<long, size_t>& x) { return a.first < x.first; });

    // Depth-first, first child on top: the pre-order of the recursive reader,
    // which fixes both the inner nodes' numbers and the order of the messages.
    std::vector<Piece> stack;
    stack.push_back({0, text.size(), 0, -1, -1});
    while (!stack.empty()) {
        Piece piece = stack.back();
        stack.pop_back();
        const size_t b = piece.b;
        const size_t e = piece.e;

        // The last ')' of the piece; scanning back from the end costs only the
        // length of the info text (a leaf's whole text is its info text).
        size_t close = e;
        for (size_t i = e; i > b; i--) {
            if (text[i - 1] == ')') {
                close = i - 1;
                break;
            }
        }
        size_t cb = b;  // children text [cb, ce)
        size_t ce = b;
        size_t ib = b;  // info text [ib, e)
        if (close < e) {
            ib = close + 1;
            if (close > b) {
                cb = b + 1;
                ce = close;
            }
        }
        const bool isleaf = ce == cb || (ce - cb == 2 && text[cb] == '(' && text[cb + 1] == ')');
        const std::string_view info = text.substr(ib, e - ib);

        const bool stored = isleaf ? reader.leaveid < leafroom : reader.innerid < innerroom;
        const int assigned = next_node_index(reader, isleaf ? 1 : 0, poolsize);
        const int self = stored ? assigned : -1;
        if (piece.side == -1 && stored) {
            pool[self].parent = nullptr;
            pool[self].relative[2] = nullptr;
            pool[self].length[2] = 0.0f;
        }
        if ((close < e && text[b] != '(') || info.find_first_of("(,") != std::string_view::npos)
            reader.malformed++;

        read_label_and_length(info, self, piece.parent, pool, piece.side, diagnostics);

        // Children text: the depth at cb is the piece's depth plus its first
        // character's step (cb == b + 1 whenever the text is not empty).
        size_t parts = 0;
        size_t comma = ce;
        if (ce > cb) {
            long cdepth = piece.depth + (text[b] == '(' ? 1 : 0) - (text[b] == ')' ? 1 : 0);
            size_t commas = index.find(cdepth, cb, ce, &comma);
            for (size_t k = 1; k < commas; k++) add_warning(diagnostics, kTooManyChildren);
            parts = commas + 1;
            if (!isleaf) {
                if (parts == 2) stack.push_back({comma + 1, ce, cdepth, self, 1});
                stack.push_back({cb, parts == 1 ? ce : comma, cdepth, self, 0});
            }
        }
        if (!isleaf && parts != 2 && stored) {
            pool[self].child2 = nullptr;
            pool[self].relative[1] = nullptr;
            pool[self].length[1] = 0.0f;
        }
    }
}

namespace {

// The position of text[offset] as line and column, both counted from 1.
void locate(std::string_view text, size_t offset, ParseError* error) {
    error->line = 1;
    error->column = 1;
    for (size_t i = 0; i < offset && i < text.size(); i++) {
        if (text[i] == '\n') {
            error->line++;
            error->column = 1;
        } else {
            error->column++;
        }
    }
}

// Where the parentheses first fail to balance: the first ')' that closes nothing, else the
// last '(' that is never closed.
size_t unbalanced_offset(std::string_view text) {
    std::vector<size_t> open;
    for (size_t i = 0; i < text.size(); i++) {
        if (text[i] == '(') open.push_back(i);
        if (text[i] == ')') {
            if (open.empty()) return i;
            open.pop_back();
        }
    }
    return open.empty() ? text.size() : open.back();
}

}  // namespace

TreeParse parse_tree(std::string_view text, int n) {
    TreeParse result;
    // The tree text is a C string: a NUL byte ends it, for the ';' check as for the reader.
    text = text.substr(0, text.find('\0'));
    auto fail = [&result, text](const char* message, size_t offset, const char* expected) {
        result.error.message = message;
        result.error.expected = expected;
        locate(text, offset, &result.error);
        result.ok = false;
        return result;
    };
    if (text.empty() || text.back() != ';')
        return fail(kMissingSemicolon, text.size(), "';' at the end of the tree");
    const std::string_view body = text.substr(0, text.size() - 1);
    result.tree = Tree(n);
    NewickReader reader;
    parse_newick(reader, body, 2 * n - 1, result.tree.nodes(), &result.diagnostics);
    if (reader.unbalanced) return fail(kUnbalanced, unbalanced_offset(body), "balanced parentheses");
    // A binary tree has one inner node fewer than leaves; a node with one child, or with more
    // than two (whose further children go unread), breaks that.
    if (reader.innerid != reader.leaveid - 1) return fail(kNotBinary, 0, "two children at every inner node");
    if (reader.leaveid != n) {
        result.error.message = "ERROR: the tree has " + std::to_string(reader.leaveid) + " leaves but N is " +
                               std::to_string(n) + "\n";
        result.error.expected = std::to_string(n) + " leaves";
        locate(body, 0, &result.error);
        result.ok = false;
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace tavrigen

// tests/prep/fuzz/prep_newick_fuzz.cpp -- libFuzzer target: arbitrary bytes as a tree builder's
// tree, through the named reader, the rooted binary form and its one-token text, then read back.
//
// Leaves are labelled by the order of their names (as a table would list them in some order of
// its own). For every tree that the reader accepts and the program would go on with (two or more
// leaves, no name twice), a violated invariant traps:
//  - the tree is made binary unless merging single-child nodes sums lengths beyond a float;
//  - the binary form has 2n-1 nodes, two children per inner node, each label once, a decimal
//    length on every branch;
//  - the written text reads back with the same reader as a binary tree with the same leaves;
//  - every clade of the input (the leaves below a node) is a clade of the result, and for small
//    trees every leaf-to-leaf path keeps its length (up to the rounding of sums);
//  - the written text, made binary again, is written back unchanged.
// A rejected text must carry a position inside the text and a message. An accepted text must
// read the same with a ';' added where it has none, and (without quotes or comments) with CRLF.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "prep/binarize.h"
#include "prep/named_newick.h"
#include "tests/prep/fuzz/text_variants.h"

namespace {

// Larger trees only slow the clade and path checks without reaching new code.
constexpr int kMaxCheckedLeaves = 64;

void check(bool holds) {
    if (!holds) __builtin_trap();
}

void checkerror(const std::string& text, const NewickError& e) {
    check(!e.message.empty());
    long lines = 1;
    for (char c : text)
        if (c == '\n') lines++;
    check(e.line >= 1 && e.line <= lines && e.column >= 1 &&
          static_cast<size_t>(e.column) <= text.size() + 1);
}

// Per node of a named tree: the labels below it as a bit set (n <= 64), and each leaf's depth
// and parent chain for the path lengths.
std::vector<uint64_t> namedclades(const NamedTree& t, const std::unordered_map<std::string, int>& label_of) {
    std::vector<uint64_t> below(t.nodes.size(), 0);
    // Pre-order puts every node before its children, so a backward sweep is a post-order.
    for (size_t i = t.nodes.size(); i-- > 0;) {
        const NamedNode& nd = t.nodes[i];
        if (nd.children.empty()) below[i] = uint64_t{1} << label_of.at(nd.name);
        for (int c : nd.children) below[i] |= below[static_cast<size_t>(c)];
    }
    return below;
}

// Distance between two nodes of a named tree, summing the lengths up to their meeting point.
double nameddistance(const NamedTree& t, int a, int b) {
    std::vector<int> up;
    for (int v = a; v >= 0; v = t.nodes[static_cast<size_t>(v)].parent) up.push_back(v);
    std::unordered_set<int> ancestors(up.begin(), up.end());
    double db = 0.0;
    int meet = b;
    while (!ancestors.count(meet)) {
        db += t.nodes[static_cast<size_t>(meet)].length;
        meet = t.nodes[static_cast<size_t>(meet)].parent;
    }
    double da = 0.0;
    for (int v = a; v != meet; v = t.nodes[static_cast<size_t>(v)].parent)
        da += t.nodes[static_cast<size_t>(v)].length;
    return da + db;
}

double magnitude(const NamedTree& t, int a, int b) {
    double m = 0.0;
    for (int v : {a, b})
        for (; v >= 0; v = t.nodes[static_cast<size_t>(v)].parent)
            m += std::fabs(t.nodes[static_cast<size_t>(v)].length);
    return m;
}

// Whether `text` reads as the very tree `t`: the same nodes, names and length texts.
bool sametree(const NamedTree& t, const std::string& text) {
    NamedTree other;
    NewickError error;
    if (!read_named_newick(text, &other, &error) || other.nodes.size() != t.nodes.size()) return false;
    for (size_t i = 0; i < t.nodes.size(); i++) {
        const NamedNode& a = t.nodes[i];
        const NamedNode& b = other.nodes[i];
        if (a.parent != b.parent || a.children != b.children || a.name != b.name ||
            a.length_text != b.length_text)
            return false;
    }
    return true;
}

// Whether a run of single-child nodes sums to a length that a float cannot hold: the one
// reason left for refusing a tree with two or more leaves, each named once.
bool toolong(const NamedTree& t) {
    for (const NamedNode& top : t.nodes) {
        if (top.children.size() < 2) continue;
        for (int c : top.children) {
            double sum = 0.0;
            for (int v = c;; v = t.nodes[static_cast<size_t>(v)].children[0]) {
                sum += t.nodes[static_cast<size_t>(v)].length;
                if (t.nodes[static_cast<size_t>(v)].children.size() != 1) break;
            }
            if (std::fabs(sum) > static_cast<double>(FLT_MAX)) return true;
        }
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    NamedTree tree;
    NewickError error;
    if (!read_named_newick(text, &tree, &error)) {
        checkerror(text, error);
        return 0;
    }
    check(!tree.nodes.empty() && tree.nodes[0].parent == -1);
    // The final ';' may be left out; blanks and comments aside, CRLF reads as LF.
    if (text.find(';') == std::string::npos) check(sametree(tree, text + ";"));
    if (text.find('\'') == std::string::npos && text.find('[') == std::string::npos &&
        text.find('\r') == std::string::npos)
        check(sametree(tree, withcrlf(text)));
    std::vector<std::string> leaves;
    for (size_t i = 0; i < tree.nodes.size(); i++) {
        const NamedNode& nd = tree.nodes[i];
        check(i == 0 || (nd.parent >= 0 && static_cast<size_t>(nd.parent) < i));
        for (int c : nd.children)
            check(static_cast<size_t>(c) > i &&
                  tree.nodes[static_cast<size_t>(c)].parent == static_cast<int>(i));
        if (nd.children.empty()) {
            check(!nd.name.empty());
            leaves.push_back(nd.name);
        }
        check(nd.length_text.empty() ? nd.length == 0.0 : is_decimal_length(nd.length_text));
    }
    std::vector<std::string> sorted = leaves;
    std::sort(sorted.begin(), sorted.end());
    if (sorted.size() < 2 || std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) return 0;
    const int n = static_cast<int>(sorted.size());
    std::unordered_map<std::string, int> label_of;
    for (int i = 0; i < n; i++) label_of[sorted[static_cast<size_t>(i)]] = i;

    BinaryTree binary;
    BinarizeCounts counts;
    if (!binarize(tree, label_of, &binary, &counts)) {
        check(toolong(tree));
        return 0;
    }
    check(binary.root >= 0 && binary.nodes.size() == 2 * static_cast<size_t>(n) - 1);
    std::vector<int> reached(binary.nodes.size(), 0);
    std::vector<int> labelled(static_cast<size_t>(n), 0);
    for (size_t i = 0; i < binary.nodes.size(); i++) {
        const BinaryNode& b = binary.nodes[i];
        check(static_cast<int>(i) == binary.root ? b.length_text.empty() : is_decimal_length(b.length_text));
        if (b.child1 < 0) {
            check(b.child2 < 0 && b.label >= 0 && b.label < n);
            labelled[static_cast<size_t>(b.label)]++;
        } else {
            check(b.child2 >= 0 && b.child1 != b.child2);
            check(static_cast<size_t>(b.child1) < binary.nodes.size() &&
                  static_cast<size_t>(b.child2) < binary.nodes.size());
            reached[static_cast<size_t>(b.child1)]++;
            reached[static_cast<size_t>(b.child2)]++;
        }
    }
    for (size_t i = 0; i < binary.nodes.size(); i++)
        check(reached[i] == (static_cast<int>(i) == binary.root ? 0 : 1));
    for (int c : labelled) check(c == 1);

    const std::string written = binary_newick_text(binary);
    NamedTree back;
    NewickError backerror;
    check(read_named_newick(written, &back, &backerror));
    std::vector<std::string> backleaves;
    for (const NamedNode& nd : back.nodes) {
        check(nd.children.empty() || nd.children.size() == 2);
        if (nd.children.empty()) backleaves.push_back(nd.name);
    }
    check(back.nodes.size() == 2 * static_cast<size_t>(n) - 1 && back.nodes[0].length_text.empty());
    std::unordered_map<std::string, int> label_back;
    for (int i = 0; i < n; i++) label_back[std::to_string(i)] = i;
    std::sort(backleaves.begin(), backleaves.end());
    std::vector<std::string> expected;
    for (int i = 0; i < n; i++) expected.push_back(std::to_string(i));
    std::sort(expected.begin(), expected.end());
    check(backleaves == expected);

    // Made binary again, the written tree stays as it is.
    BinaryTree again;
    BinarizeCounts againcounts;
    check(binarize(back, label_back, &again, &againcounts));
    check(againcounts.multifurcations == 0 && againcounts.zero_branches == 0 &&
          againcounts.single_children == 0);
    check(binary_newick_text(again) == written);

    if (n > kMaxCheckedLeaves) return 0;
    const std::vector<uint64_t> before = namedclades(tree, label_of);
    const std::vector<uint64_t> after = namedclades(back, label_back);
    std::unordered_set<uint64_t> afterset(after.begin(), after.end());
    for (uint64_t c : before) check(afterset.count(c) == 1);

    std::vector<int> leafat(static_cast<size_t>(n)), backat(static_cast<size_t>(n));
    for (size_t i = 0; i < tree.nodes.size(); i++)
        if (tree.nodes[i].children.empty())
            leafat[static_cast<size_t>(label_of.at(tree.nodes[i].name))] = static_cast<int>(i);
    for (size_t i = 0; i < back.nodes.size(); i++)
        if (back.nodes[i].children.empty())
            backat[static_cast<size_t>(label_back.at(back.nodes[i].name))] = static_cast<int>(i);
    for (int a = 0; a < n; a++) {
        for (int b = a + 1; b < n; b++) {
            const double d0 =
                nameddistance(tree, leafat[static_cast<size_t>(a)], leafat[static_cast<size_t>(b)]);
            const double d1 =
                nameddistance(back, backat[static_cast<size_t>(a)], backat[static_cast<size_t>(b)]);
            const double scale =
                magnitude(tree, leafat[static_cast<size_t>(a)], leafat[static_cast<size_t>(b)]);
            check(std::fabs(d0 - d1) <= 1e-12 * scale);
        }
    }
    return 0;
}

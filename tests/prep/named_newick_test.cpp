// tests/prep/named_newick_test.cpp -- the tree builders' syntax, and where reading stops on broken text.
#include "prep/named_newick.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

// The record written back compactly: "(child,child)name:length", lengths as their text, an
// empty text after ':' for a missing length. Iterative, like the reader.
std::string dump(const NamedTree& tree) {
    std::string out;
    std::vector<std::pair<int, size_t>> stack{{0, 0}};
    while (!stack.empty()) {
        auto [node, next] = stack.back();
        const NamedNode& nd = tree.nodes[static_cast<size_t>(node)];
        if (!nd.children.empty() && next == 0) out += '(';
        if (next < nd.children.size()) {
            if (next > 0) out += ',';
            stack.back().second++;
            stack.emplace_back(nd.children[next], 0);
            continue;
        }
        if (!nd.children.empty()) out += ')';
        out += nd.name + ":" + nd.length_text;
        stack.pop_back();
    }
    return out;
}

TEST(NamedNewick, ReadsTheSyntaxOfTreeBuilders) {
    struct Case {
        const char* text;
        const char* record;
    };
    const Case cases[] = {
        // The usual unrooted output: a top-level trifurcation, support values, no root length.
        {"(A:0.1,B:0.2,(C:0.3,D:0.4)0.95:0.05);", "(A:0.1,B:0.2,(C:0.3,D:0.4)0.95:0.05):"},
        // Underscores stay, quotes go; '' inside quotes is one quote; blanks inside quotes stay.
        {"('E coli''s K_12':1,Sal_1:2);", "(E coli's K_12:1,Sal_1:2):"},
        {"('A,(:;)':1,B:2);", "(A,(:;):1,B:2):"},
        // Whitespace and line breaks (also CRLF) between any tokens; comments wherever blanks may be.
        {" ( A : 1 ,\r\n\tB\n:\n2 ) ;\n\n", "(A:1,B:2):"},
        {"[&R] (A[&&NHX:S=x]:1[c],B:[before]2)[after] 'lbl' [x]:3[y];[end]", "(A:1,B:2)lbl:3"},
        // Missing lengths, exponent notation, a root length, signs, "5." and ".5".
        {"(A,B:1e-5,C:2.5E+02)r:0.0;", "(A:,B:1e-5,C:2.5E+02)r:0.0"},
        {"(A:-0.01,B:+.5,C:5.);", "(A:-0.01,B:+.5,C:5.):"},
        // Any number of children, single-child nodes, names made of digits, no final ';'.
        {"((((1)),2,3,4,5),6)", "((((1:):):,2:,3:,4:,5:):,6:):"},
        // A UTF-8 byte order mark before the tree.
        {"\xEF\xBB\xBF(A,B);", "(A:,B:):"},
        // A leaf alone is a tree (of one genome: the caller refuses it).
        {"A;", "A:"},
    };
    for (const Case& c : cases) {
        NamedTree tree;
        NewickError error;
        ASSERT_TRUE(read_named_newick(c.text, &tree, &error)) << c.text << ": " << error.message;
        EXPECT_EQ(dump(tree), c.record) << c.text;
        for (size_t i = 1; i < tree.nodes.size(); i++) {
            int p = tree.nodes[i].parent;
            ASSERT_GE(p, 0);
            ASSERT_LT(static_cast<size_t>(p), i) << "nodes are in pre-order";
        }
    }
}

TEST(NamedNewick, LengthValuesAreTheDecimalTexts) {
    NamedTree tree;
    NewickError error;
    ASSERT_TRUE(read_named_newick("(A:1.5e-3,B)C:7;", &tree, &error));
    EXPECT_EQ(tree.nodes[1].length, 1.5e-3);
    EXPECT_EQ(tree.nodes[2].length, 0.0);
    EXPECT_EQ(tree.nodes[2].length_text, "");
    EXPECT_EQ(tree.nodes[0].name, "C");
    EXPECT_EQ(tree.nodes[0].length, 7.0);
}

TEST(NamedNewick, StopsWithTheLineAndColumnOfTheFault) {
    struct Case {
        const char* text;
        int line;
        int column;
        const char* message;
    };
    const Case cases[] = {
        {"", 1, 1, "expected a leaf name or '(' but the text ends"},
        {"(A,B", 1, 5, "expected ',' or ')' but the text ends"},
        {"(A,B));", 1, 6, "expected the end of the tree but found ')'"},
        {"(A,B);\n(C,D);", 2, 1, "a second tree follows the first; give one tree per file"},
        {"(A,\n  ,B);", 2, 3, "expected a leaf name or '(' but found ','"},
        {"(A:0.1,B:abc);", 1, 10, "the branch length 'abc' is not a decimal number"},
        {"(A:1e,B);", 1, 4, "the branch length '1e' is not a decimal number"},
        {"(A:nan,B);", 1, 4, "the branch length 'nan' is not a decimal number"},
        {"(A:1e39,B);", 1, 4, "the branch length '1e39' is out of range"},
        {"(A:,B);", 1, 4, "expected a branch length after ':' but found ','"},
        {"(A,'B:1);", 1, 4, "a quoted name is never closed by '"},
        {"(A,B)[x;", 1, 6, "a comment '[' is never closed by ']'"},
        {"(A,'':1);", 1, 4, "a leaf has the empty name ''"},
        {"(A B,C);", 1, 4, "expected ',' or ')' but found 'B'"},
        {"((),A);", 1, 3, "expected a leaf name or '(' but found ')'"},
    };
    for (const Case& c : cases) {
        NamedTree tree;
        NewickError error;
        ASSERT_FALSE(read_named_newick(c.text, &tree, &error)) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_EQ(error.column, c.column) << c.text;
        EXPECT_EQ(error.message, c.message) << c.text;
    }
}

TEST(NamedNewick, ReadsADeepCaterpillarWithoutRecursion) {
    // (((...((L0,L1),L2)...),L99999)
    const int n = 100000;
    std::string text(static_cast<size_t>(n - 1), '(');
    text += "L0";
    for (int i = 1; i < n; i++) text += ",L" + std::to_string(i) + ":1)";
    text += ";";
    NamedTree tree;
    NewickError error;
    ASSERT_TRUE(read_named_newick(text, &tree, &error)) << error.message;
    ASSERT_EQ(tree.nodes.size(), static_cast<size_t>(2 * n - 1));
    // The deepest leaf is the first one, n-1 levels down.
    int depth = 0;
    for (int v = static_cast<int>(n - 1); tree.nodes[static_cast<size_t>(v)].parent >= 0;
         v = tree.nodes[static_cast<size_t>(v)].parent)
        depth++;
    EXPECT_EQ(tree.nodes[static_cast<size_t>(n - 1)].name, "L0");
    EXPECT_EQ(depth, n - 1);
}

TEST(NamedNewick, DecimalLengthSyntax) {
    for (const char* good : {"0", "5.", ".5", "-1", "+2.5", "1e5", "1E-05", "3.25e+2"})
        EXPECT_TRUE(is_decimal_length(good)) << good;
    for (const char* bad : {"", ".", "-", "e5", "1e", "1e+", "0x10", "inf", "1.2.3", "1,5", "1 "})
        EXPECT_FALSE(is_decimal_length(bad)) << bad;
}

}  // namespace

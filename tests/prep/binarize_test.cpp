// tests/prep/binarize_test.cpp -- the binary form keeps every leaf-to-leaf path and labels in table order.
#include "prep/binarize.h"

#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "prep/named_newick.h"

namespace {

NamedTree readtree(const std::string& text) {
    NamedTree tree;
    NewickError error;
    EXPECT_TRUE(read_named_newick(text, &tree, &error)) << text << ": " << error.message;
    return tree;
}

// Every leaf-to-leaf path length, keyed by the two names in order: the lengths from each leaf
// up to their last common ancestor are summed bottom-up, then the two sides added, so that
// branches of length 0 inserted anywhere leave every sum bit for bit as it was.
std::map<std::pair<std::string, std::string>, double> pathlengths(const NamedTree& tree) {
    std::vector<int> leaves;
    for (size_t i = 0; i < tree.nodes.size(); i++)
        if (tree.nodes[i].children.empty()) leaves.push_back(static_cast<int>(i));
    auto up = [&tree](int v) { return tree.nodes[static_cast<size_t>(v)].parent; };
    std::map<std::pair<std::string, std::string>, double> out;
    for (int u : leaves) {
        std::vector<char> above(tree.nodes.size(), 0);
        for (int a = u; a >= 0; a = up(a)) above[static_cast<size_t>(a)] = 1;
        for (int v : leaves) {
            if (tree.nodes[static_cast<size_t>(u)].name >= tree.nodes[static_cast<size_t>(v)].name) continue;
            int lca = v;
            double side_v = 0.0;
            while (!above[static_cast<size_t>(lca)]) {
                side_v += tree.nodes[static_cast<size_t>(lca)].length;
                lca = up(lca);
            }
            double side_u = 0.0;
            for (int a = u; a != lca; a = up(a)) side_u += tree.nodes[static_cast<size_t>(a)].length;
            out[{tree.nodes[static_cast<size_t>(u)].name, tree.nodes[static_cast<size_t>(v)].name}] =
                side_u + side_v;
        }
    }
    return out;
}

// The result read back with its labels turned into names again.
NamedTree readback(const std::string& text, const std::vector<std::string>& names) {
    NamedTree back = readtree(text);
    for (NamedNode& nd : back.nodes)
        if (nd.children.empty()) nd.name = names[static_cast<size_t>(std::atoi(nd.name.c_str()))];
    return back;
}

struct Converted {
    std::string text;
    BinarizeCounts counts;
    std::vector<std::string> names;  // by label
};

Converted convert(const NamedTree& tree, std::vector<std::string> names) {
    std::unordered_map<std::string, int> label_of;
    for (size_t i = 0; i < names.size(); i++) label_of[names[i]] = static_cast<int>(i);
    BinaryTree binary;
    Converted c;
    EXPECT_TRUE(binarize(tree, label_of, &binary, &c.counts));
    c.text = binary_newick_text(binary);
    c.names = std::move(names);
    return c;
}

// The written text is one token, binary, ending in ';', with every genome once.
void expectwellformed(const Converted& c) {
    EXPECT_EQ(c.text.find_first_of(" \t\r\n"), std::string::npos) << c.text;
    ASSERT_EQ(c.text.back(), ';');
    NamedTree back = readtree(c.text);
    std::vector<int> seen(c.names.size(), 0);
    for (const NamedNode& nd : back.nodes) {
        if (nd.children.empty()) {
            int label = std::atoi(nd.name.c_str());
            ASSERT_EQ(std::to_string(label), nd.name);
            ASSERT_GE(label, 0);
            ASSERT_LT(static_cast<size_t>(label), c.names.size());
            seen[static_cast<size_t>(label)]++;
        } else {
            EXPECT_EQ(nd.children.size(), 2u) << c.text;
            EXPECT_TRUE(nd.name.empty());
        }
        // Every branch but the root's has a length.
        EXPECT_EQ(nd.parent < 0, nd.length_text.empty()) << c.text;
    }
    for (int s : seen) EXPECT_EQ(s, 1) << c.text;
}

TEST(Binarize, DrawnTreesKeepTheirTextsAndPaths) {
    struct Case {
        const char* input;
        std::vector<std::string> names;  // table order
        const char* output;
        BinarizeCounts counts;
    };
    const Case cases[] = {
        //        +--0.1-- A                      +--0-+--0.1-- A
        //  root -+--0.2-- B         becomes   ---+    +--0.2-- B
        //        +--0.05-+--0.3 C                +--0.05--+--0.3 C
        //                +--0.4 D                         +--0.4 D
        // A-B = 0.3 through the new zero branch; A-C = 0.1 + 0.05 + 0.3 = 0.45 as before.
        {"(A:0.1,B:0.2,(C:0.3,D:0.4)0.99:0.05);",
         {"D", "C", "B", "A"},
         "((3:0.1,2:0.2):0,(1:0.3,0:0.4):0.05);",
         {1, 1, 0}},
        // Four at the root, three below: two plus one zero branches; the root length drops out,
        // a missing length is 0, texts in exponent form are copied as they are.
        {"(A:1e-3,B,C:2,(D:1,E:2E0,F:3):4):9;",
         {"A", "B", "C", "D", "E", "F"},
         "(((0:1e-3,1:0):0,2:2):0,((3:1,4:2E0):0,5:3):4);",
         {2, 3, 0}},
        // A single child is merged: its branch and its child's are summed (0.25 + 0.5). Where
        // one of the two is zero the other's text is kept. A root with one child hands over.
        //   ((A:0.5):0.25,(B:0.125):0,C:1)  ->  A hangs by 0.75, B by 0.125 as written.
        {"(((A:0.5):0.25,(B:0.125):0,C:1));", {"A", "B", "C"}, "((0:0.75,1:0.125):0,2:1);", {1, 1, 3}},
        // Sums that are not exact in decimal get the shortest text that reads back the same.
        {"((A:0.1):0.2,B:1);", {"A", "B"}, "(0:0.30000000000000004,1:1);", {0, 0, 1}},
    };
    for (const Case& c : cases) {
        NamedTree tree = readtree(c.input);
        Converted got = convert(tree, c.names);
        EXPECT_EQ(got.text, c.output) << c.input;
        EXPECT_EQ(got.counts.multifurcations, c.counts.multifurcations) << c.input;
        EXPECT_EQ(got.counts.zero_branches, c.counts.zero_branches) << c.input;
        EXPECT_EQ(got.counts.single_children, c.counts.single_children) << c.input;
        expectwellformed(got);
        auto want = pathlengths(tree);
        auto have = pathlengths(readback(got.text, got.names));
        ASSERT_EQ(have.size(), want.size());
        for (const auto& [pair, length] : want) EXPECT_DOUBLE_EQ(have[pair], length) << c.input;
    }
}

TEST(Binarize, RefusesTreesItCannotLabel) {
    std::unordered_map<std::string, int> label_of = {{"A", 0}, {"B", 1}};
    BinaryTree out;
    BinarizeCounts counts;
    EXPECT_FALSE(binarize(readtree("(A,C);"), label_of, &out, &counts));
    EXPECT_FALSE(binarize(readtree("((A));"), label_of, &out, &counts));
    EXPECT_TRUE(binarize(readtree("((A),B);"), label_of, &out, &counts));
    // Merging a single-child node adds 3e38 and 3e38: each reads as a float, the sum does not.
    EXPECT_FALSE(binarize(readtree("((A:3e38):3e38,B:1);"), label_of, &out, &counts));
    EXPECT_FALSE(binarize(readtree("((A:-3e38):-3e38,B:1);"), label_of, &out, &counts));
    EXPECT_TRUE(binarize(readtree("((A:3e38):-3e38,B:1);"), label_of, &out, &counts));
}

struct RngDeleter {
    void operator()(gsl_rng* r) const { gsl_rng_free(r); }
};

// Text of a random tree of n leaves named "g<i>": groups of 2 to 5 nodes are joined until one
// is left (so most inner nodes are multifurcations), with missing, zero, plain and exponent
// lengths, quoted names, comments and line breaks; with `wrap`, some nodes get a single-child
// parent. Built bottom-up as strings, so no recursion is needed.
std::string randomtree(gsl_rng* r, int n, bool wrap) {
    auto pick = [r](unsigned long k) { return gsl_rng_uniform_int(r, k); };
    auto length = [&]() -> std::string {
        char buf[64];
        switch (pick(6)) {
            case 0: return "";
            case 1: return ":0";
            case 2: std::snprintf(buf, sizeof buf, ":%.6f", gsl_rng_uniform(r)); return buf;
            case 3: std::snprintf(buf, sizeof buf, ":%.3e", gsl_rng_uniform(r) * 1e-3); return buf;
            case 4: std::snprintf(buf, sizeof buf, ":\n %.17g", gsl_rng_uniform(r)); return buf;
            default: std::snprintf(buf, sizeof buf, ":%.9f[x]", gsl_rng_uniform(r) * 10); return buf;
        }
    };
    std::vector<std::string> groups;
    for (int i = 0; i < n; i++) {
        std::string name = "g" + std::to_string(i);
        groups.push_back((pick(3) == 0 ? "'" + name + "'" : name) + length());
    }
    while (groups.size() > 1) {
        size_t k = 2 + pick(4);
        if (k > groups.size()) k = groups.size();
        std::string joined = "(";
        for (size_t j = 0; j < k; j++) {
            size_t at = pick(groups.size());
            joined += (j ? ", " : "") + groups[at];
            groups.erase(groups.begin() + static_cast<long>(at));
        }
        joined += ")" + std::to_string(pick(100));
        if (groups.empty()) {
            groups.push_back(joined);
            break;
        }
        joined += length();
        if (wrap && pick(4) == 0) joined = "(" + joined + ")" + length();
        groups.push_back(joined);
    }
    return groups[0] + ";";
}

TEST(Binarize, RandomMultifurcatingTreesKeepEveryPathLength) {
    std::unique_ptr<gsl_rng, RngDeleter> r(gsl_rng_alloc(gsl_rng_mt19937));
    gsl_rng_set(r.get(), 42);
    for (int round = 0; round < 40; round++) {
        const bool wrap = round % 2 == 1;
        const int n = 2 + static_cast<int>(gsl_rng_uniform_int(r.get(), 40));
        const std::string text = randomtree(r.get(), n, wrap);
        NamedTree tree = readtree(text);
        // A table order unlike the tree's: the names shuffled.
        std::vector<std::string> names;
        for (int i = 0; i < n; i++) names.push_back("g" + std::to_string(i));
        for (int i = n - 1; i > 0; i--)
            std::swap(names[static_cast<size_t>(i)],
                      names[gsl_rng_uniform_int(r.get(), static_cast<unsigned long>(i) + 1)]);
        Converted got = convert(tree, names);
        expectwellformed(got);
        auto want = pathlengths(tree);
        auto have = pathlengths(readback(got.text, got.names));
        ASSERT_EQ(have.size(), want.size()) << text;
        for (const auto& [pair, length] : want) {
            // Copied lengths give the very same sums; merged single children a sum of their own.
            if (wrap)
                EXPECT_NEAR(have[pair], length, 1e-12 * (1.0 + length)) << text;
            else
                EXPECT_EQ(have[pair], length) << text;
        }
    }
}

TEST(Binarize, WritesAStarOf100000LeavesIteratively) {
    const int n = 100000;
    std::string text = "(";
    std::vector<std::string> names;
    for (int i = 0; i < n; i++) {
        names.push_back("s" + std::to_string(i));
        text += (i ? "," : "") + names.back() + ":1";
    }
    text += ");";
    Converted got = convert(readtree(text), names);
    EXPECT_EQ(got.counts.zero_branches, n - 2);
    NamedTree back = readtree(got.text);
    EXPECT_EQ(back.nodes.size(), static_cast<size_t>(2 * n - 1));
    EXPECT_EQ(got.text.compare(0, 12, "((((((((((((", 0, 12), 0);
    EXPECT_EQ(got.text.substr(got.text.size() - 10), ",99999:1);");
}

TEST(Binarize, ShortestDoubleText) {
    for (double v : {0.0, 0.1, 0.30000000000000004, 1e-300, 123456789.125, -2.5, 1.0 / 3.0}) {
        std::string t = shortest_double_text(v);
        EXPECT_EQ(std::strtod(t.c_str(), nullptr), v) << t;
        EXPECT_TRUE(is_decimal_length(t)) << t;
    }
    EXPECT_EQ(shortest_double_text(0.1), "0.1");
    EXPECT_EQ(shortest_double_text(0.75), "0.75");
}

}  // namespace

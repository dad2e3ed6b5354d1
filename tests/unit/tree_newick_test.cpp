// tests/unit/tree_newick_test.cpp -- the Newick reader: numbering, links,
// info texts, messages, surplus nodes, and the indexed reader against the
// obvious recursive one.
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "reference/newick_reference.h"
#include "simulation/gsl_handles.h"
#include "test_support.h"
#include "tree/newick.h"
#include "tree/tree.h"
#include "tree_fixture.h"

using namespace tavrigen;
using testsupport::seeded_generator;
using testsupport::texts;
using treetest::indexof;
using treetest::readtree;

namespace {

// One pool record: id, links as pool indices (-1 empty), slot lengths.
struct Record {
    // The label read from the text, or the node's own pool index when the text gives none, so two
    // records may hold the same id.
    int id;
    int parent, child1, child2;
    // In a node with both children linked, rel0 and rel1 repeat child1 and child2, and rel2
    // repeats parent. The lengths below follow the same slots: len0 and len1 lead to the children,
    // len2 to the parent.
    int rel0, rel1, rel2;
    float len0, len1, len2;
};

// Compares a whole pool with a table, row i against pool index i. Links are turned into indices
// first, so the tables need no addresses. The dist field is not compared.
void expectrecords(const Tree& pool, const std::vector<Record>& want) {
    // Must stop here on a mismatch, or the loop could index past the end of the pool. ASSERT
    // leaves only this function; the calling test goes on.
    ASSERT_EQ(static_cast<size_t>(pool.node_count()), want.size());
    for (size_t i = 0; i < want.size(); i++) {
        const Node& v = pool[static_cast<int>(i)];
        const Record& w = want[i];
        SCOPED_TRACE("record " + std::to_string(i));
        EXPECT_EQ(v.id, w.id);
        EXPECT_EQ(indexof(pool, v.parent), w.parent);
        EXPECT_EQ(indexof(pool, v.child1), w.child1);
        EXPECT_EQ(indexof(pool, v.child2), w.child2);
        EXPECT_EQ(indexof(pool, v.relative[0]), w.rel0);
        EXPECT_EQ(indexof(pool, v.relative[1]), w.rel1);
        EXPECT_EQ(indexof(pool, v.relative[2]), w.rel2);
        // Exact float comparison: the lengths in the tables are binary fractions or whole numbers,
        // so no rounding has to be allowed for.
        EXPECT_EQ(v.length[0], w.len0);
        EXPECT_EQ(v.length[1], w.len1);
        EXPECT_EQ(v.length[2], w.len2);
    }
}

// True for a record with no links and with zero id and lengths, the state of a Node nobody has
// written to. dist is not looked at.
bool isclear(const Node& v) {
    return v.id == 0 && !v.parent && !v.child1 && !v.child2 && !v.relative[0] && !v.relative[1] &&
           !v.relative[2] && v.length[0] == 0.0f && v.length[1] == 0.0f && v.length[2] == 0.0f;
}

}  // namespace

TEST(NewickReader, NumbersLeavesInTextOrderAndInnerNodesDownFromTheTop) {
    //        +--0.5-- leaf 0 (label 3)
    //  root 4
    //        +--0.25-- node 3 --+--0.25-- leaf 1
    //                           +--0.25-- leaf 2
    // Node 3 has only a length, so its id is its own pool index: two ids 3.
    NewickReader counts;
    // A pool for 3 leaves has 2*3-1 = 5 records: leaves take 0, 1, 2 as they appear in the text,
    // inner nodes take 4, then 3.
    Tree pool = readtree("(3:0.5,(1:0.25,2:0.25):0.25)", 3, &counts);
    // Each branch is stored at both ends: the 0.5 of leaf 0 stands in slot 2 of record 0 and again
    // in slot 0 of record 4.
    expectrecords(pool, {
                            {3, 4, -1, -1, -1, -1, 4, 0.0f, 0.0f, 0.5f},
                            {1, 3, -1, -1, -1, -1, 3, 0.0f, 0.0f, 0.25f},
                            {2, 3, -1, -1, -1, -1, 3, 0.0f, 0.0f, 0.25f},
                            {3, 4, 1, 2, 1, 2, 4, 0.25f, 0.25f, 0.25f},
                            {4, -1, 0, 3, 0, 3, -1, 0.5f, 0.25f, 0.0f},
                        });
    // After the read the counters hold how many leaves and inner nodes were met: 3 + 2 fills the 5
    // records exactly.
    EXPECT_EQ(counts.leaveid, 3);
    EXPECT_EQ(counts.innerid, 2);
    EXPECT_EQ(counts.unbalanced, 0);
    EXPECT_EQ(counts.malformed, 0);
}

TEST(NewickReader, TreeWithoutLengthsAndLeavesWrittenWithEmptyParentheses) {
    // (1,2): no lengths at all, the root takes its pool index 2 as id.
    expectrecords(readtree("(1,2)", 2), {
                                            {1, 2, -1, -1, -1, -1, 2, 0.0f, 0.0f, 0.0f},
                                            {2, 2, -1, -1, -1, -1, 2, 0.0f, 0.0f, 0.0f},
                                            {2, -1, 0, 1, 0, 1, -1, 0.0f, 0.0f, 0.0f},
                                        });
    // (())5 and ()7 are leaves: their children text is "()" or empty. The
    // root's own length (9) lands in its slot 2.
    expectrecords(readtree("((())5:1,()7:2)8:9", 2), {
                                                         {5, 2, -1, -1, -1, -1, 2, 0.0f, 0.0f, 1.0f},
                                                         {7, 2, -1, -1, -1, -1, 2, 0.0f, 0.0f, 2.0f},
                                                         {8, -1, 0, 1, 0, 1, -1, 1.0f, 2.0f, 9.0f},
                                                     });
}

TEST(NewickReader, InfoTextGivesLabelAndLength) {
    struct Case {
        const char* info;
        int id;  // 6 is the node's own pool index below
        float length;
        bool warns;
    };
    // Empty tokens between colons are skipped. A single token is the length if a colon stands
    // before it, otherwise the label; with two or more, the first is the label and the second the
    // length, and a third brings the warning. Numbers are read up to the first character that does
    // not fit, so "0x10" gives 0 and "1e" gives 1. The last row keeps the low 32 bits: 99999999999
    // - 23 * 2^32 = 1215752191.
    const Case cases[] = {
        {"", 6, 0.0f, false},
        {":::", 6, 0.0f, false},
        {"7", 7, 0.0f, false},
        {"7:", 7, 0.0f, false},
        {":0.5", 6, 0.5f, false},
        {"::0.5", 6, 0.5f, false},
        {"1:2:3", 1, 2.0f, true},
        {"1::2:::3:4", 1, 2.0f, true},
        {":1:2", 1, 2.0f, false},  // two tokens: the first is a label after all
        {"abc:2", 0, 2.0f, false},
        {"12ab:3x", 12, 3.0f, false},
        {"-3:-1e-3", -3, -1e-3f, false},
        {"+4:+.5", 4, 0.5f, false},
        {"2:5.", 2, 5.0f, false},
        {"2:.5e1", 2, 5.0f, false},
        {"2:1e", 2, 1.0f, false},
        {"2:1.5e+x", 2, 1.5f, false},
        {"2:.", 2, 0.0f, false},
        {"2:-", 2, 0.0f, false},
        {"2:inf", 2, 0.0f, false},
        {"2:nan", 2, 0.0f, false},
        {"2:0x10", 2, 0.0f, false},
        {"2:0.1", 2, 0.1f, false},                   // read in double, then rounded to float
        {"99999999999:1", 1215752191, 1.0f, false},  // as atoi narrows it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        Tree pool(4);
        Diagnostics diagnostics;
        // Reads the info text for node 6 and hangs it below node 5 as child 1, the second one.
        // Pool(4) has 7 records, so 6 is the last valid index.
        float length = read_label_and_length(c.info, 6, 5, pool.nodes(), 1, &diagnostics);
        EXPECT_EQ(texts(diagnostics),
                  c.warns ? "WARNING: too many ':' in newick file additional information is ignored\n" : "");
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(pool[6].id, c.id);
        EXPECT_EQ(pool[6].length[2], c.length);
        // The link has to be made from both sides, in the named pointers as well as in the
        // relative slots, and the length has to stand at both ends.
        EXPECT_EQ(pool[6].parent, &pool[5]);
        EXPECT_EQ(pool[6].relative[2], &pool[5]);
        EXPECT_EQ(pool[5].child2, &pool[6]);
        EXPECT_EQ(pool[5].relative[1], &pool[6]);
        EXPECT_EQ(pool[5].length[1], c.length);
        // Only the requested child slot may be touched; the first child stays empty.
        EXPECT_EQ(pool[5].child1, nullptr);
    }
}

TEST(NewickReader, MessagesComeInPreOrderAsMet) {
    const char* const warn = "WARNING: too many ':' in newick file additional information is ignored\n";
    const char* const error = "ERROR: node with more than three neighbours found\n";
    struct Case {
        const char* text;
        std::string out;
        int leaves, inner;
    };
    // Each surplus comma gives one error, so four parts give two. A node warns once however many
    // tokens it has too many: "1:2:3:4" has two extra and still one warning. Of a node with more
    // than two parts only the first is read, which is why "(0,1,2,3)" counts a single leaf.
    const Case cases[] = {
        // the root's surplus comma is met before its first child is read
        {"(0:1:2,1,2)", std::string(error) + warn, 1, 1},
        {"(0,1,2,3)", std::string(error) + error, 1, 1},
        // a node's own warning comes before its children's errors and messages
        {"(0:1:2,(1:2:3:4,2):4:5:6)", std::string(warn) + warn + warn, 3, 2},
        {"(0,(1,2,3):4:5:6)", std::string(warn) + error, 2, 2},
        // a dropped part is never read, so its warning never appears
        {"((0,1),2,3:4:5)", error, 2, 2},
        {"(0,(1,2,3:4:5:6):4:5:6)", std::string(warn) + error, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NewickReader counts;
        Diagnostics diagnostics;
        // No row gets further than 3 leaves and 2 inner nodes, so a pool for 3 leaves holds
        // everything that is read.
        readtree(c.text, 3, &counts, &diagnostics);
        EXPECT_EQ(texts(diagnostics), c.out);
        EXPECT_EQ(counts.leaveid, c.leaves);
        EXPECT_EQ(counts.innerid, c.inner);
    }
    // With three parts the node keeps only its first child.
    Tree pool(3);
    NewickReader counts;
    // The size passed is the record count 2*3-1 = 5, not the number of leaves; the root therefore
    // lands at index 4.
    parse_newick(counts, "(0:1,1,2)", 5, pool.nodes());
    EXPECT_EQ(pool[4].child1, &pool[0]);
    EXPECT_EQ(pool[4].child2, nullptr);
    EXPECT_EQ(pool[4].relative[1], nullptr);
    EXPECT_EQ(pool[4].length[0], 1.0f);
}

TEST(NewickReader, CountersTellTheDriverWhetherThePoolIsOneBinaryTree) {
    struct Case {
        const char* text;
        int n;
        int leaves, inner, unbalanced, malformed;
    };
    // One binary tree of n leaves shows as n leaves, n-1 inner nodes and zero in the last two
    // columns. The counts alone do not settle it: "(0,1)2(3)" has the right 2 and 1, and only
    // malformed gives it away. The flags alone do not either: "(0,1,2)" leaves both at 0 but
    // counts 1 leaf instead of 3. Equal numbers of parentheses are not enough for balance, as ")("
    // shows.
    const Case cases[] = {
        {"(0,1)", 2, 2, 1, 0, 0},
        {"(0:1,1:2)3:4", 2, 2, 1, 0, 0},
        {"((0,1),2)", 3, 3, 2, 0, 0},
        {"(0,1,2)", 3, 1, 1, 0, 0},  // only the first of three children is read
        {"((0),1)", 2, 2, 2, 0, 0},  // a node with one child: one inner node too many
        {"((0,1)", 2, 1, 1, 1, 1},   // "(0,1" is read as one leaf's info text
        {"(0,1))", 2, 2, 1, 1, 1},   // "1)" is a leaf text holding a ')'
        {")(", 2, 1, 0, 1, 1},
        {"(0,1)2(3)", 2, 2, 1, 0, 1},  // reads as two leaves, second one "1)2(3"
        {"(0,(1,2)3,4)", 3, 1, 1, 0, 0},
        {"", 2, 1, 0, 0, 0},
        {"5", 2, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        NewickReader counts;
        readtree(c.text, c.n, &counts);
        EXPECT_EQ(counts.leaveid, c.leaves);
        EXPECT_EQ(counts.innerid, c.inner);
        EXPECT_EQ(counts.unbalanced, c.unbalanced);
        EXPECT_EQ(counts.malformed, c.malformed);
    }
}

TEST(NewickReader, TextEndsAtItsFirstNulByte) {
    NewickReader counts;
    // The explicit length 11 (5 + 1 + 5) keeps the bytes behind the NUL in the string; built from
    // the literal alone, it would already end there and the test would prove nothing.
    Tree pool = readtree(std::string("(0,1)\0(2,3)", 11), 2, &counts);
    EXPECT_EQ(counts.leaveid, 2);
    EXPECT_EQ(counts.innerid, 1);
    EXPECT_EQ(counts.unbalanced, 0);
    EXPECT_EQ(pool[2].child2, &pool[1]);
}

TEST(NewickReader, SurplusNodesAreReadButNothingIsWrittenOutsideThePool) {
    struct Case {
        const char* text;
        int n;
        int leaves, inner;
        std::string out;
    };
    const char* const warn = "WARNING: too many ':' in newick file additional information is ignored\n";
    // The counters go on past the pool, so the caller can see the surplus. Running indices would
    // leave it at both ends: in the second row the inner nodes would take 2, 1, 0, -1, and in the
    // third, with 5 records, the sixth leaf would take 5.
    const Case cases[] = {
        {"((0,1),(2,3:1:2:3))", 2, 4, 3, warn},  // the surplus leaf still warns
        {"((((0:1:2:3))))", 2, 1, 4, warn},
        {"(0,(1,(2,(3,(4,(5,6))))))", 3, 7, 6, ""},
        {"((((((0,1),2),3),4),5),6)", 2, 7, 6, ""},
        {"(0,1)", 4, 2, 1, ""},  // too few: the rest of the pool stays clear
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const size_t size = static_cast<size_t>(2 * c.n - 1);
        std::vector<Node> guarded(size + 2);  // 2n+1 records: one guard at each end
        // Shifted by one, so that index -1 is the front guard and index size the back guard.
        Node* pool = &guarded[1];
        NewickReader counts;
        Diagnostics diagnostics;
        parse_newick(counts, c.text, static_cast<int>(size), pool, &diagnostics);
        EXPECT_EQ(texts(diagnostics), c.out);
        EXPECT_EQ(counts.leaveid, c.leaves);
        EXPECT_EQ(counts.innerid, c.inner);
        EXPECT_TRUE(isclear(guarded.front()));
        EXPECT_TRUE(isclear(guarded.back()));
        for (size_t i = 0; i < size; i++) {
            const Node& v = pool[i];
            // The guards show only writes outside the pool. A link stored inside it but pointing
            // to a surplus node would pass them, so each link is checked too.
            for (const Node* l : {v.parent, v.child1, v.child2, v.relative[0], v.relative[1], v.relative[2]})
                EXPECT_TRUE(!l || (l >= pool && l < pool + size)) << "record " << i;
        }
    }
    // ((0,1),(2,3)) in a pool for two leaves: only the root (index 2) and
    // leaves 0 and 1 are stored; the leaves' parent is surplus, so no link.
    Tree pool = readtree("((0,1),(2,3))", 2);
    // Leaf 2 would need index 2, which is the root's, and leaf 3 lies past the end. The root's
    // child links are empty because both inner nodes below it are surplus; its id 2 is its pool
    // index, as it has no label.
    expectrecords(pool, {
                            {0, -1, -1, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f},
                            {1, -1, -1, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f},
                            {2, -1, -1, -1, -1, -1, -1, 0.0f, 0.0f, 0.0f},
                        });
}

namespace {

// Text that is mostly tree-like: a random binary tree with random labels and
// lengths, broken here and there by random edits, or plain random characters.
std::string randomtext(gsl_rng* rng) {
    // Parentheses, commas and colons are repeated to be drawn more often. The letters can form
    // pieces of "inf", "nan", hex and exponent notation, which the number reading must not accept
    // as C would.
    static const char alphabet[] = "((((()))),,,:::0123456789.-+eExabinf";
    // The size passed must leave out the terminating NUL, hence sizeof - 1 in the calls; a drawn
    // NUL would cut the text short.
    auto pick = [&](const char* set, size_t size) { return set[gsl_rng_uniform_int(rng, size)]; };
    std::string text;
    // A quarter of the texts are plain noise of 0 to 29 characters, so the empty text occurs as
    // well.
    if (gsl_rng_uniform_int(rng, 4) == 0) {
        size_t length = gsl_rng_uniform_int(rng, 30);
        for (size_t i = 0; i < length; i++) text += pick(alphabet, sizeof alphabet - 1);
        return text;
    }
    std::vector<std::string> parts;
    size_t leaves = 1 + gsl_rng_uniform_int(rng, 7);
    for (size_t i = 0; i < leaves; i++) parts.push_back(std::to_string(gsl_rng_uniform_int(rng, 20)));
    auto info = [&]() {
        std::string s;
        switch (gsl_rng_uniform_int(rng, 6)) {
            case 0: break;
            case 1: s = std::to_string(gsl_rng_uniform_int(rng, 9)); break;
            case 2: s = ":0." + std::to_string(gsl_rng_uniform_int(rng, 100)); break;
            case 3: s = "x:1e-" + std::to_string(gsl_rng_uniform_int(rng, 3)); break;
            // Behind a leaf's label this makes three tokens ("5::3:4") and so a warning; behind a
            // closing parenthesis only two, label 3 and length 4.
            case 4: s = "::3:4"; break;
            default:
                s = std::to_string(gsl_rng_uniform_int(rng, 9)) + ":" +
                    std::to_string(gsl_rng_uniform_int(rng, 9));
                break;
        }
        return s;
    };
    for (std::string& p : parts) p += info();
    // Joins two neighbours into one part until a single text is left; each pass removes one part,
    // so it ends after leaves - 1 passes.
    while (parts.size() > 1) {
        // At most size - 2, so that parts[i + 1] exists. The loop condition keeps the range above
        // 0, which gsl_rng_uniform_int requires.
        size_t i = gsl_rng_uniform_int(rng, parts.size() - 1);
        std::string joined = "(" + parts[i] + "," + parts[i + 1];
        // One join in eight gets a third part, to reach the error for surplus commas.
        if (gsl_rng_uniform_int(rng, 8) == 0) joined += ",7";
        joined += ")" + info();
        parts[i] = joined;
        parts.erase(parts.begin() + static_cast<long>(i) + 1);
    }
    text = parts[0];
    // Up to three edits, each inserting, deleting or replacing one character; with none the text
    // stays as built.
    size_t edits = gsl_rng_uniform_int(rng, 4);
    for (size_t k = 0; k < edits; k++) {
        // An empty text has no range to draw from; position 0 is still valid for the insertion.
        size_t at = text.empty() ? 0 : gsl_rng_uniform_int(rng, text.size());
        switch (gsl_rng_uniform_int(rng, 3)) {
            case 0: text.insert(at, 1, pick(alphabet, sizeof alphabet - 1)); break;
            case 1:
                if (!text.empty()) text.erase(at, 1);
                break;
            default:
                // Skipped on an empty text, where text[0] is the terminating NUL and must not be
                // overwritten.
                if (!text.empty()) text[at] = pick(alphabet, sizeof alphabet - 1);
                break;
        }
    }
    return text;
}

}  // namespace

TEST(NewickReader, AgreesWithTheRecursiveCopyingReaderOnRandomTexts) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    GslRngHandle generator = seeded_generator(20240611);
    gsl_rng* rng = generator.get();
    for (int trial = 0; trial < 4000; trial++) {
        std::string text = randomtext(rng);
        // Drawn independently of the text, so that pools too small, fitting and too large all come
        // up: 1 to 11 records against texts built from up to 7 leaves.
        int n = 1 + static_cast<int>(gsl_rng_uniform_int(rng, 6));
        int poolsize = 2 * n - 1;
        SCOPED_TRACE(text + "  n=" + std::to_string(n));

        Tree fast(n);
        Tree slow(n);
        NewickReader counts;
        reference::NewickCounts refcounts;
        Diagnostics fastmessages;
        Diagnostics slowmessages;
        // Each reader fills its own empty pool and message list, so whatever one leaves unwritten
        // shows as a difference from the other.
        parse_newick(counts, text, poolsize, fast.nodes(), &fastmessages);
        reference::parse_newick(refcounts, text, -1, poolsize, slow.nodes(), -1, &slowmessages);
        ASSERT_EQ(fastmessages.size(), slowmessages.size());
        ASSERT_EQ(texts(fastmessages), texts(slowmessages));
        // Only the two counts are compared here; unbalanced and malformed are covered by the table
        // of the counters test.
        ASSERT_EQ(counts.leaveid, refcounts.leaveid);
        ASSERT_EQ(counts.innerid, refcounts.innerid);
        for (int i = 0; i < fast.node_count(); i++) {
            const Node& a = fast[i];
            const Node& b = slow[i];
            // ASSERT ends the test at the first difference, and the trace above then names the
            // text and n that caused it.
            ASSERT_EQ(a.id, b.id) << "record " << i;
            ASSERT_EQ(indexof(fast, a.parent), indexof(slow, b.parent)) << "record " << i;
            ASSERT_EQ(indexof(fast, a.child1), indexof(slow, b.child1)) << "record " << i;
            ASSERT_EQ(indexof(fast, a.child2), indexof(slow, b.child2)) << "record " << i;
            for (int s = 0; s < 3; s++) {
                ASSERT_EQ(indexof(fast, a.relative[s]), indexof(slow, b.relative[s])) << "record " << i;
                // Compared as bytes because == takes 0 and -0 as equal, and a text such as ":-0"
                // can tell the two readers apart by the sign.
                ASSERT_EQ(std::memcmp(&a.length[s], &b.length[s], sizeof(float)), 0) << "record " << i;
            }
        }
    }
}

// tests/unit/tree_print_test.cpp -- the printout of the current rooting and
// its warnings on an inconsistent one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree/node.h"
#include "tree/print.h"
#include "tree_fixture.h"

using treetest::unrootedtree;

namespace {

//          +--0.5-- 1
//  0 --1.5-- 3
//          +--0.5-- 2
const char* const kThree = "(0:1,(1:0.5,2:0.5):0.5)";

}  // namespace

TEST(PrintTree, PrintsEveryNodeInPreOrder) {
    std::vector<Node> pool = unrootedtree(kThree, 3);
    // Only one stdout capture may be active at a time, so each is ended by GetCapturedStdout
    // before the next begins.
    testing::internal::CaptureStdout();
    print_rooted_tree(&pool[0]);
    // Columns run parent, child1, child2, not in slot order: node 3 shows the 1.50 of its parent,
    // kept in slot 2, before the 0.50 of each child in slots 0 and 1. dist is the sum from leaf 0:
    // 1.5 for node 3 and 1.5 + 0.5 = 2 for leaves 1 and 2. A node comes before its children,
    // child1 before child2.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "id: \t 0 \t marked: 0 \t parent: \t -1  \t child1: \t -1  \t child2: \t 3 \n"
              "id: \t 0 \t dist: 0.00 \t lossp: \t 0.00  \t lossp: \t 0.00  \t lossp: \t 0.00 \n"
              "id: \t 0 \t dist: 0.00 \t length: \t 0.00  \t length: \t 0.00  \t length: \t 1.50 \n"
              "id: \t 0 \t dist: 0.00 \t lossp: \t 0\t lossp: \t 0 \t lossp: \t 0\n"
              "\n"
              "id: \t 3 \t marked: 0 \t parent: \t 0  \t child1: \t 1  \t child2: \t 2 \n"
              "id: \t 3 \t dist: 1.50 \t lossp: \t 0.00  \t lossp: \t 0.00  \t lossp: \t 0.00 \n"
              "id: \t 3 \t dist: 1.50 \t length: \t 1.50  \t length: \t 0.50  \t length: \t 0.50 \n"
              "id: \t 3 \t dist: 1.50 \t lossp: \t 0\t lossp: \t 0 \t lossp: \t 0\n"
              "\n"
              "id: \t 1 \t marked: 0 \t parent: \t 3  \t child1: \t -1  \t child2: \t -1 \n"
              "id: \t 1 \t dist: 2.00 \t lossp: \t 0.00  \t lossp: \t 0.00  \t lossp: \t 0.00 \n"
              "id: \t 1 \t dist: 2.00 \t length: \t 0.50  \t length: \t 0.00  \t length: \t 0.00 \n"
              "id: \t 1 \t dist: 2.00 \t lossp: \t 0\t lossp: \t 0 \t lossp: \t 0\n"
              "\n"
              "id: \t 2 \t marked: 0 \t parent: \t 3  \t child1: \t -1  \t child2: \t -1 \n"
              "id: \t 2 \t dist: 2.00 \t lossp: \t 0.00  \t lossp: \t 0.00  \t lossp: \t 0.00 \n"
              "id: \t 2 \t dist: 2.00 \t length: \t 0.50  \t length: \t 0.00  \t length: \t 0.00 \n"
              "id: \t 2 \t dist: 2.00 \t lossp: \t 0\t lossp: \t 0 \t lossp: \t 0\n"
              "\n");
    testing::internal::CaptureStdout();
    print_rooted_tree(nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST(PrintTree, ValuesComeFromTheSlotOfEachRelative) {
    // The root leaf's empty parent and child1 both match its empty slot 0.
    std::vector<Node> pool = unrootedtree(kThree, 3);
    // Three different values show which slot each column was taken from. The line reads 0.25,
    // 0.25, 0.75 because node 3 is in slot 2; the 0.5 of slot 1 is not printed.
    pool[0].lossp[0] = 0.25f;
    pool[0].lossp[1] = 0.5f;
    pool[0].lossp[2] = 0.75f;
    testing::internal::CaptureStdout();
    print_loss_line(&pool[0]);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "id: \t 0 \t dist: 0.00 \t lossp: \t 0.25  \t lossp: \t 0.25  \t lossp: \t 0.75 \n");
}

TEST(PrintTree, InconsistentRelativesAreReportedByEveryPrinter) {
    struct Case {
        const char* what;
        int node;
        // A plain function pointer is enough because the lambdas capture nothing. Each one changes
        // a newly built pool, so the damage of one case does not reach the next.
        void (*spoil)(std::vector<Node>&);
        std::string warnings;
        std::string probs;  // print_loss_line line, lossp of slots 0, 1, 2 being 0.1, 0.2, 0.3
    };
    // In node 3, slots 0, 1 and 2 hold leaf 1, leaf 2 and the parent. A link found in no slot
    // prints 0.00, so with slot 1 emptied the line reads 0.30, 0.10, 0.00. With both children set
    // to leaf 2 each link is found, and only the comparison of the whole set reports a mismatch.
    // Leaf 1 without its parent slot gets the parent warning alone, its empty children both
    // matching slot 0.
    const Case cases[] = {
        {"child2 in no slot", 3, [](std::vector<Node>& p) { p[3].relative[1] = nullptr; },
         "WARNING: child2 is not a neighbor\nWARNING: relatives != neighbors\n",
         "id: \t 3 \t dist: 1.50 \t lossp: \t 0.30  \t lossp: \t 0.10  \t lossp: \t 0.00 \n"},
        {"parent and child1 in no slot", 3,
         [](std::vector<Node>& p) {
             // It is static because the pool keeps a pointer to it after the lambda returns, and
             // print_rooted_tree later descends into it through child1.
             static Node stray;
             p[3].child1 = &stray;
             p[3].relative[2] = nullptr;
         },
         "WARNING: parent is not a neighbor\nWARNING: child1 is not a neighbor\nWARNING: relatives != "
         "neighbors\n",
         "id: \t 3 \t dist: 1.50 \t lossp: \t 0.00  \t lossp: \t 0.00  \t lossp: \t 0.20 \n"},
        {"parent in no slot", 1, [](std::vector<Node>& p) { p[1].relative[2] = nullptr; },
         "WARNING: parent is not a neighbor\n",
         "id: \t 1 \t dist: 2.00 \t lossp: \t 0.00  \t lossp: \t 0.10  \t lossp: \t 0.10 \n"},
        {"both children in one slot", 3, [](std::vector<Node>& p) { p[3].child1 = &p[2]; },
         "WARNING: relatives != neighbors\n",
         "id: \t 3 \t dist: 1.50 \t lossp: \t 0.30  \t lossp: \t 0.20  \t lossp: \t 0.20 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Node> pool = unrootedtree(kThree, 3);
        c.spoil(pool);
        Node* v = &pool[static_cast<size_t>(c.node)];
        v->lossp[0] = 0.1f;
        v->lossp[1] = 0.2f;
        v->lossp[2] = 0.3f;
        testing::internal::CaptureStdout();
        print_loss_line(v);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warnings + c.probs);
        testing::internal::CaptureStdout();
        print_length_line(v);
        std::string lengths = testing::internal::GetCapturedStdout();
        EXPECT_EQ(lengths.substr(0, c.warnings.size()), c.warnings);
        testing::internal::CaptureStdout();
        print_symmetric_loss_line(v);
        std::string zeros = testing::internal::GetCapturedStdout();
        EXPECT_EQ(zeros.substr(0, c.warnings.size()), c.warnings);
        // One inconsistency, three reports, each before its printer's line.
        testing::internal::CaptureStdout();
        print_rooted_tree(v);
        std::string all = testing::internal::GetCapturedStdout();
        // The first line, with the node's links, comes out before any warning, so the comparison
        // starts after its newline. It stops after the loss line, leaving out the repeated
        // warnings and the subtree that follow.
        EXPECT_EQ(all.substr(all.find('\n') + 1, c.warnings.size() + c.probs.size()), c.warnings + c.probs);
    }
}

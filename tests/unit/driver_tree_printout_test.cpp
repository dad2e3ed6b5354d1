// tests/unit/driver_tree_printout_test.cpp -- the printout of the current rooting
// and its warnings on an inconsistent one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/tree_printout.h"
#include "tree/tree.h"
#include "tree_fixture.h"

using namespace tavrigen;
using treetest::unrootedtree;

namespace {

//          +--0.5-- 1
//  0 --1.5-- 3
//          +--0.5-- 2
const char* const kThree = "(0:1,(1:0.5,2:0.5):0.5)";

}  // namespace

// The text puts 1 and 0.5 on the two sides of the built root; with that root gone they are one
// branch of 1 + 0.5 = 1.5, and node 4 must not turn up in the printout.
TEST(PrintTree, PrintsEveryNodeInPreOrder) {
    Tree pool = unrootedtree(kThree, 3);
    // Node 0 is the start, so dist adds up from there: 1.50 at node 3, then 1.50 + 0.50 = 2.00 at
    // nodes 1 and 2. The three columns stand for parent, child1 and child2 in that order, which is
    // why node 0 shows its 1.50 in the last one.
    EXPECT_EQ(rooted_tree_printout(&pool[0]),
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
    // A null node gives no text at all, not even the blank line that closes a node's block.
    EXPECT_EQ(rooted_tree_printout(nullptr), "");
}

// Each case breaks the match between a node's parent and children and its three neighbour slots,
// then expects the same warnings from all the printers. A relative found in no slot prints 0.00 as
// its length.
TEST(PrintTree, InconsistentRelativesAreReportedByEveryPrinter) {
    struct Case {
        const char* what;
        int node;
        void (*spoil)(Tree&);
        std::string warnings;
        std::string lengths;  // length_line's line, the lengths of slots 0, 1, 2 being 0.1, 0.2, 0.3
    };
    // In the intact node 3, child1 is in slot 0, child2 in slot 1 and the parent in slot 2, so its
    // lengths would read 0.30, 0.10, 0.20. At tip 1 both null children match the first empty slot
    // and print 0.10.
    const Case cases[] = {
        {"child2 in no slot", 3, [](Tree& p) { p[3].relative[1] = nullptr; },
         "WARNING: child2 is not a neighbor\nWARNING: relatives != neighbors\n",
         "id: \t 3 \t dist: 1.50 \t length: \t 0.30  \t length: \t 0.10  \t length: \t 0.00 \n"},
        {"parent and child1 in no slot", 3,
         [](Tree& p) {
             // The built root, taken out of the tree, is in no slot of node 3.
             p[4].child1 = p[4].child2 = nullptr;
             // The printout descends into child1, so node 4 needs its null children for the walk
             // to end there.
             p[3].child1 = &p[4];
             p[3].relative[2] = nullptr;
         },
         "WARNING: parent is not a neighbor\nWARNING: child1 is not a neighbor\nWARNING: relatives != "
         "neighbors\n",
         "id: \t 3 \t dist: 1.50 \t length: \t 0.00  \t length: \t 0.00  \t length: \t 0.20 \n"},
        {"parent in no slot", 1, [](Tree& p) { p[1].relative[2] = nullptr; },
         "WARNING: parent is not a neighbor\n",
         "id: \t 1 \t dist: 2.00 \t length: \t 0.00  \t length: \t 0.10  \t length: \t 0.10 \n"},
        {"both children in one slot", 3, [](Tree& p) { p[3].child1 = &p[2]; },
         "WARNING: relatives != neighbors\n",
         "id: \t 3 \t dist: 1.50 \t length: \t 0.30  \t length: \t 0.20  \t length: \t 0.20 \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh tree for each case, as spoil changes the pointers in place.
        Tree pool = unrootedtree(kThree, 3);
        c.spoil(pool);
        Node* v = &pool[c.node];
        // Three different values, so that the printed length tells which slot was read.
        const float slot_values[3] = {0.1f, 0.2f, 0.3f};
        for (int s = 0; s < 3; s++) v->length[s] = slot_values[s];
        EXPECT_EQ(length_line(v), c.warnings + c.lengths);
        const std::string losses = loss_line(v);
        // Only the warnings in front are compared; the loss values are not under test here.
        EXPECT_EQ(losses.substr(0, c.warnings.size()), c.warnings);
        std::string zeros = symmetric_loss_line(v);
        EXPECT_EQ(zeros.substr(0, c.warnings.size()), c.warnings);
        // One inconsistency, three reports, each before its line.
        std::string all = rooted_tree_printout(v);
        // The first line, with the ids, carries no warnings; the loss report starts right after
        // its newline.
        EXPECT_EQ(all.substr(all.find('\n') + 1, losses.size()), losses);
        EXPECT_NE(all.find(c.warnings + c.lengths), std::string::npos);
    }
}

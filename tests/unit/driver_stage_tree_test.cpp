// tests/unit/driver_stage_tree_test.cpp -- the tree preparation stage on tree
// texts that hold a NUL byte.
#include <gtest/gtest.h>

#include <string>

#include "driver/stages.h"

using namespace tavrigen;

namespace {

struct Case {
    std::string text;
    int result;
    const char* output;
};

}  // namespace

TEST(PrepareTree, TreeTextEndsAtItsFirstNulByte) {
    // The token read from the file may hold a NUL byte; as a C string the text
    // ends there, so the ';' is looked for before it, not at the token's end.
    //   0 --2-- 1   (remove_built_root joins 1 + 1; -b keeps the lengths)
    const Case cases[] = {
        {std::string("(0:1,1:1);\0x", 12), 0, ""},
        {std::string("(0:1,1:1)\0;", 11), -1, "ERROR: ';' in newick tree is missing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        RunInputs in;
        in.tree_text = c.text;
        in.n = 2;
        in.settings.verbose = 0;
        in.settings.scale_tree = 0;
        PreparedTree tree;
        testing::internal::CaptureStdout();
        EXPECT_EQ(prepare_tree_stage(in, &tree), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output);
        if (c.result == 0) {
            EXPECT_EQ(tree.tree[1].dist, 2.0f);
            EXPECT_EQ(tree.H1, 1.0f);  // the unscaled height with -b
        }
    }
}

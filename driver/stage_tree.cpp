// driver/stage_tree.cpp -- the tree preparation stage: the Newick text
// becomes the unrooted tree in the node pool, rooted at leaf 0 and scaled to
// the expected coalescent height, then by the factor estimated from its
// branching times.
#include <cstdio>
#include <string>

#include "driver/stages.h"
#include "tree/heights.h"
#include "tree/newick.h"
#include "tree/print.h"
#include "tree/rooting.h"

namespace {

// The later stages need leaves 0..n-1 and inner nodes n..2n-2 all filled and
// linked; anything else the reader built is refused here.
bool tree_is_complete(const NewickReader& reader, int n) {
    if (reader.unbalanced) {
        std::printf("ERROR: unbalanced parentheses in newick tree\n");
        return false;
    }
    // A binary tree has one inner node fewer than leaves; a node with one
    // child, or with more than two (whose further children go unread), breaks that.
    if (reader.innerid != reader.leaveid - 1) {
        std::printf("ERROR: the tree is not binary: every inner node must have exactly two children\n");
        return false;
    }
    if (reader.leaveid != n) {
        std::printf("ERROR: the tree has %d leaves but N is %d\n", reader.leaveid, n);
        return false;
    }
    return true;
}

}  // namespace

int prepare_tree(const RunInputs& in, PreparedTree* tree) {
    const int n = in.n;
    const bool verbose = in.settings.verbose != 0;
    tree->pool = make_pool(n);
    Node* pool = tree->pool.data();

    // The tree text is a C string: a NUL byte read from the file ends it, for
    // the ';' check as for the summary and the reader.
    std::string parse_copy = in.tree_text.substr(0, in.tree_text.find('\0'));
    if (parse_copy.empty() || parse_copy.back() != ';') {
        std::printf("ERROR: ';' in newick tree is missing\n");
        return -1;
    }
    parse_copy.pop_back();
    NewickReader reader;
    parse_newick(reader, parse_copy, 2 * n - 1, pool);
    if (!tree_is_complete(reader, n)) return -1;

    // Walks the parent links of the parsed tree: reports a parent that is not
    // a neighbour.
    max_leaf_depth(pool, n);

    if (verbose) std::printf("removing the root node:");
    remove_built_root(&pool[2 * n - 2]);
    if (verbose) std::printf("\tdone\n");

    if (verbose) std::printf("rooting tree at first leave node:");
    root_subtree(&pool[0], nullptr);
    if (verbose) std::printf("\tdone\n");

    const float D = max_leaf_depth(pool, n);
    if (verbose) std::printf("Tree height is: %.2f\t", static_cast<double>(tree_height(pool, n)));
    const float E = expected_tree_height(n);
    tree->work.assign(static_cast<size_t>(n - 1), 0.0f);

    if (in.settings.scale_tree) {
        const double s = 2.0 * static_cast<double>(E) / static_cast<double>(D);
        if (verbose) {
            std::printf("Scale factor is thus: %.4f\n", s);
            std::printf("Scaling the tree to it's expected length...\n");
        }
        scale_rooted_tree(&pool[0], static_cast<float>(s));
        if (verbose) {
            std::printf(
                "tree height is for the moment: %.2f\t which equals the expected height of a tree with %d "
                "leaves\n",
                static_cast<double>(tree_height(pool, n)), n);
            std::printf("\n\n");
        }
        root_subtree(&pool[0], nullptr);
        if (verbose) std::printf("Estimating the real tree height based on the newick file:\n");
        const float F = time_scale_factor(pool, n, tree->work.data(), 0);
        tree->H1 = tree_height(pool, n) * F;
        if (verbose) {
            std::printf("Faktor is: %.2f\n", static_cast<double>(F));
            std::printf("Estimated Height is: %.2f\n", static_cast<double>(tree->H1));
        }
        root_subtree(&pool[0], nullptr);
        scale_rooted_tree(&pool[0], F);
    } else {
        // Without scaling the stages that divide by the real height use the
        // height of the tree as given.
        tree->H1 = tree_height(pool, n);
    }

    root_subtree(&pool[0], nullptr);
    if (verbose) {
        std::printf("Tree height is now: %.2f\n", static_cast<double>(tree_height(pool, n)));
        if (!in.settings.scale_tree) std::printf("Tree has not been scaled\n");
    }
    if (in.settings.print_tree) {
        std::printf("\n-----scaled--tree---------------------------\n");
        print_rooted_tree(&pool[0]);
        std::printf("-------------------------------------------\n");
    }
    return 0;
}

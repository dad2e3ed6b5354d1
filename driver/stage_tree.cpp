// driver/stage_tree.cpp -- the tree preparation stage: the Newick text becomes the unrooted tree,
// rooted at leaf 0 and scaled to the expected coalescent height, then by the factor estimated
// from its branching times.
#include <cstdio>

#include "driver/run_output.h"
#include "driver/stages.h"
#include "driver/tree_printout.h"
#include "tree/newick.h"
#include "tree/preparation.h"

namespace tavrigen {

// Parses the tree text, prepares the tree in place and leaves it in prepared with its estimated
// height, returning 0, or -1 when the text does not parse. The neutral stage fits on this tree and
// the sampling-bias stage copies it, so both need this stage to have succeeded. The printing at
// the end reads the stored results and changes nothing.
int prepare_tree_stage(const RunInputs& in, PreparedTree* prepared) {
    const int n = in.n;
    const bool verbose = in.settings.verbose != 0;

    TreeParse parse = parse_tree(in.tree_text, n);
    print_diagnostics(parse.diagnostics);
    // The diagnostics are already out at this point, so they appear for a failed parse too. On
    // failure prepared is left as it was.
    if (!parse.ok) {
        std::printf("%s", parse.error.message.c_str());
        return -1;
    }
    prepared->tree = std::move(parse.tree);

    const TreePreparation p = prepare_tree(prepared->tree, in.settings.scale_tree != 0);
    print_diagnostics(p.diagnostics);
    // The later stages take H1 as the neutral height: without scaling, the sampling-bias stage
    // uses it unchanged as its second height as well.
    prepared->H1 = p.estimated_height;
    prepared->preparation = p;
    if (verbose) {
        std::printf("removing the root node:\tdone\n");
        std::printf("rooting tree at first leave node:\tdone\n");
        std::printf("Tree height is: %.2f\t", static_cast<double>(p.height_as_read));
        if (p.scaled) {
            std::printf("Scale factor is thus: %.4f\n", p.scale_factor);
            std::printf("Scaling the tree to it's expected length...\n");
            std::printf(
                "tree height is for the moment: %.2f\t which equals the expected height of a tree with %d "
                "leaves\n",
                static_cast<double>(p.height_expected), n);
            std::printf("\n\n");
            std::printf("Estimating the real tree height based on the newick file:\n");
            std::printf("Faktor is: %.2f\n", static_cast<double>(p.time_factor));
            std::printf("Estimated Height is: %.2f\n", static_cast<double>(p.estimated_height));
        }
        std::printf("Tree height is now: %.2f\n", static_cast<double>(p.final_height));
        if (!p.scaled) std::printf("Tree has not been scaled\n");
    }
    // Independent of verbose, and placed after the preparation so that the printout shows the tree
    // the later stages work with.
    if (in.settings.print_tree) {
        std::printf("\n-----scaled--tree---------------------------\n");
        std::printf("%s", rooted_tree_printout(&prepared->tree[0]).c_str());
        std::printf("-------------------------------------------\n");
    }
    return 0;
}

}  // namespace tavrigen

// analysis/report_on_tree.cpp -- the report's figures of a fit on a prepared tree.
#include "analysis/report_on_tree.h"

#include "spectrum/pair_difference.h"
#include "spectrum/tree_conditional.h"

namespace tavrigen {

// Builds the one-class report from the spectrum and pair term it is handed, then, if the tests
// fitted two classes, computes the same two inputs for each class on the tree and attaches a
// second report.
ReportFigures report_on_tree(const Tree& tree, int n, float theta, float rho, float core,
                             const std::vector<float>& spectrum_on_tree, float pair_term,
                             std::optional<float> generations, float H1, const GivenTreeTests& tests,
                             Threads threads) {
    ReportFigures figures =
        report_figures_on_threads(n, theta, rho, core, spectrum_on_tree, pair_term, generations, H1, threads);
    // Leaves two_class as the one-class report had it.
    if (!tests.two_classes_ran) return figures;
    const double class_theta[2] = {tests.two.classes[0].theta, tests.two.classes[1].theta};
    const double class_rho[2] = {tests.two.classes[0].rho, tests.two.classes[1].rho};
    std::vector<float> spectra[2];
    float pair_terms[2];
    for (int c = 0; c < 2; ++c) {
        spectra[c].resize(static_cast<size_t>(n));
        SpectrumWorkspace ws;
        // Theta is not needed here because the spectrum is per unit of theta/rho.
        tree_spectrum(tree, static_cast<float>(class_rho[c]), ws, spectra[c].data());
        // Halved to match the one-class pair_term: a mean difference of 40 is passed as 20 and
        // adds 10 to genes_in_two_from_tree.
        pair_terms[c] = pair_difference_on_tree(tree, static_cast<float>(class_theta[c]),
                                                static_cast<float>(class_rho[c]), threads) /
                        2.0f;
    }
    // Takes the core of the two-class fit, not the core parameter.
    figures.two_class = two_class_figures_on_threads(n, class_theta, class_rho, tests.two.core, spectra,
                                                     pair_terms, generations, H1, threads);
    return figures;
}

}  // namespace tavrigen

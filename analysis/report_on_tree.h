// analysis/report_on_tree.h -- the report's figures of a fit on a prepared tree: the tree's
// spectra and pair terms that report_figures and two_class_figures are given, computed here.
#pragma once

#include <optional>
#include <vector>

#include "analysis/given_tree.h"
#include "parallel/thread_pool.h"
#include "tavrigen/report_figures.h"
#include "tree/tree.h"

namespace tavrigen {

// The report for n genomes on the prepared tree with theta, rho and core: spectrum_on_tree is the
// spectrum given the tree per unit of theta/rho, pair_term half the mean pair difference; with
// tests that fitted two classes, the two-class report too (each class's spectrum and pair term
// computed on the tree, the pair terms on `threads` threads). H1 the estimated real height.
// report_figures and two_class_figures with the persistent pangenome's integral made on
// `threads` (report_figures.cpp): the same figures, bit for bit, as the two without threads.
[[nodiscard]] ReportFigures report_figures_on_threads(int n, float theta, float rho, float core,
                                                      const std::vector<float>& tree_spectrum,
                                                      float pair_term, std::optional<float> generations,
                                                      float H1, Threads threads);
[[nodiscard]] TwoClassFigures two_class_figures_on_threads(int n, const double (&theta)[2],
                                                           const double (&rho)[2], double core,
                                                           const std::vector<float> (&tree_spectra)[2],
                                                           const float (&pair_terms)[2],
                                                           std::optional<float> generations, float H1,
                                                           Threads threads);

[[nodiscard]] ReportFigures report_on_tree(const Tree& tree, int n, float theta, float rho, float core,
                                           const std::vector<float>& spectrum_on_tree, float pair_term,
                                           std::optional<float> generations, float H1,
                                           const GivenTreeTests& tests, Threads threads);

}  // namespace tavrigen

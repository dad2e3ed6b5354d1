// analysis/family_analysis.h -- the gene families' presence patterns on the tree: each family's
// intensity, gain branch, single-gain score and class, the gains on every branch, and the fit of
// theta and rho to the patterns themselves. Prints nothing.
#pragma once

#include <utility>
#include <vector>

#include <gsl/gsl_rng.h>

#include "estimation/two_class.h"
#include "families/gain_tree.h"
#include "families/pattern_fit.h"
#include "families/pattern_sampler.h"
#include "tree/tree.h"

namespace tavrigen {

// The model the families are read under: its classes (one, or two with -k 2, the faster first)
// and the core (genes in every genome that are never lost; below 0 counts as none).
struct FamilyModel {
    std::vector<ScoreClass> classes;
    double core = 0.0;
};

struct FamilyRequest {
    bool fit = true;              // fit theta and rho to the patterns (not with -a)
    double one_class_rho0 = 1.0;  // where the one-class fit starts (the spectrum's fit)
    bool two_classes = false;     // -k 2: fit two classes as well
    std::vector<std::pair<double, double>> two_class_starts;
    bool include_core = false;          // -z
    bool time_scale_estimated = false;  // the tree was scaled
    int score_draws = 0;                // per size; 0: as many as the tree's size allows (99 to 999)
    int threads = 1;                    // the score's threads (0: every core; it does not depend on them)
    const gsl_rng_type* rng_type = nullptr;
    unsigned long seed = 0;  // the score's own stream
};

struct FamilyRow {
    int genomes = 0;
    double log_intensity = 0.0;
    int gain_branch = 0;
    double gain_probability = 0.0;
    double single_gain_p = 0.0;
    double core_probability = 0.0;
    std::vector<double> class_probability;  // with two classes
};

struct BranchRow {
    int parent = -1;
    int genome = -1;  // the leaf's label for a terminal branch
    int genomes = 0;
    double length = 0.0;
    double gains_model = 0.0;
    double gains_families = 0.0;
};

struct FamilyAnalysis {
    std::vector<FamilyRow> families;
    std::vector<BranchRow> branches;
    int score_draws = 0;
    bool scores_computed = false;  // false on a tree too large for the score's tables
    bool fit_ran = false;
    PatternFit one;
    bool two_ran = false;
    PatternFit two;
};

// The model and request of a run: one class at the run's theta, rho and core, or the two classes
// of -k 2's fit where it ran (`two`, classes[0] the faster), the score's stream from the run's
// seed. `fit`: theta and rho were fitted (not given), so the patterns are fitted too.
struct FamilyRun {
    FamilyModel model;
    FamilyRequest request;
};
[[nodiscard]] FamilyRun family_run(double theta, double rho, double core, bool fit, const GeneClass* two,
                                   double two_core, bool two_classes_asked, bool include_core, bool scaled,
                                   const gsl_rng_type* rng_type, unsigned long run_seed);

// The draws per size that the score makes on a tree of n genomes for `sizes` sizes that occur.
[[nodiscard]] int default_score_draws(int n, int sizes);

// The families (each its leaf records, ascending) on the prepared tree under the model.
[[nodiscard]] FamilyAnalysis analyse_families(const Tree& tree, const std::vector<std::vector<int>>& leaves,
                                              const FamilyModel& model, const FamilyRequest& request);

}  // namespace tavrigen

// include/tavrigen/analysis.h -- the analysis as tavrigen runs it, in plain values: read a tree and
// a spectrum, fit theta and rho with the search the program uses, the core, the chi-square, the
// bootstrap intervals, the neutrality test, the tests given the tree and the report's figures.
//
// Each function gives the numbers tavrigen prints for the same inputs, options and GSL_RNG_TYPE /
// GSL_RNG_SEED. Nothing here prints; warnings come back as Diagnostics, each text as the program
// prints it. A Sample may be shared by threads: every calculation keeps its own workspace.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tavrigen/api.h"
#include "tavrigen/diagnostics.h"
#include "tavrigen/report_figures.h"

namespace tavrigen {

// The prepared tree of a sample; only the library looks inside.
struct SampleTree;

// A tree of n genomes and their gene frequency spectrum, the tree prepared as tavrigen prepares
// it: its built root taken out, rooted at leaf 0 and, with scale_tree, on the coalescent scale.
struct Sample {
    int n = 0;
    std::vector<float> spectrum;  // class k (genes in k genomes) at k-1, n classes
    bool scaled = false;          // the tree was scaled (tavrigen without -b)
    float height_as_read = 0.0f;  // half the largest leaf depth of the tree as read
    float real_height = 0.0f;     // H1: the estimated real height, for -g
    float height = 0.0f;          // the height the calculations see
    std::shared_ptr<const SampleTree> tree;
};

struct SampleRead {
    bool ok = false;
    std::string error;        // the program's message when !ok
    Diagnostics diagnostics;  // warnings of the reading and of the preparation, in order
    Sample sample;
};

// The tree file, the spectrum file and N as tavrigen reads them (N as its text, as on the
// command line), then the tree prepared; scale_tree false is tavrigen's -b.
[[nodiscard]] TAVRIGEN_API SampleRead read_sample(const std::string& tree_path, const std::string& gfs_path,
                                                  const std::string& n_text, bool scale_tree = true);

// The same from a tree's Newick text (white space around it left out) and a spectrum in memory
// (n classes).
[[nodiscard]] TAVRIGEN_API SampleRead make_sample(const std::string& tree_text,
                                                  const std::vector<float>& spectrum, int n,
                                                  bool scale_tree = true);

struct FitOptions {
    bool include_core = false;  // -z: class n enters the likelihood
    int threads = 1;            // threads for the long double spectra (the result does not depend on it)
};

// The fitted (or given) neutral model of a sample.
struct Estimate {
    bool estimated = false;  // a point with a finite likelihood was found (or the values were given)
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;             // genes in all n genomes beyond what the dispensable genes put there
    std::string fit_status;        // "converged", "iteration_cap", "stalled", "not_finite_at_start"; "given"
    int simplex_steps = 0;         // iterations of the first simplex
    bool search_replaced = false;  // the wider search found a better point than the simplex
    std::string edge;              // "", or where the likelihood has no maximum: "rho_towards_zero",
                                   // "rho_towards_infinity"
    double log_likelihood = 0.0;   // as the results file gives it
    std::vector<float> expected;   // the coalescent expectation with these rates, core 0
    std::vector<float> tree_spectrum;  // the spectrum given the tree per unit of theta/rho
    float chi_square = 0.0f;           // of the spectrum against the coalescent expectation
    Diagnostics diagnostics;           // the fit's warnings and the chi-square's
    bool include_core = false;
    int threads = 1;
};

// theta and rho fitted as tavrigen fits them (the simplex, then the wider search), the core,
// the spectra and the chi-square.
[[nodiscard]] TAVRIGEN_API Estimate estimate_rates(const Sample& sample, const FitOptions& options = {});

// The same figures for rates given by the caller (tavrigen -a -t -r -c).
[[nodiscard]] TAVRIGEN_API Estimate given_rates(const Sample& sample, float theta, float rho, float core,
                                                const FitOptions& options = {});

// The generator of a calculation that draws: a GSL generator type by name and its seed. The
// default is GSL's default; from_environment reads GSL_RNG_TYPE and GSL_RNG_SEED as tavrigen does
// (silently, and leaving GSL's own defaults as they are).
struct RandomSource {
    std::string type = "mt19937";
    unsigned long seed = 0;
    [[nodiscard]] TAVRIGEN_API static RandomSource from_environment();
};

struct Interval {
    std::string name;  // theta, rho, core, theta_over_rho, genes_per_genome
    double estimate = 0.0;
    double lower = 0.0;  // the 2.5 % percentile of the refitted data sets
    double upper = 0.0;  // the 97.5 % percentile
};

struct Intervals {
    bool ok = false;  // false: the estimate had no finite likelihood, or the generator type is unknown
    int replicates = 0;
    int failed = 0;  // replicates whose refit failed, left out of the percentiles
    std::vector<Interval> rows;
};

// tavrigen -B: the intervals from `replicates` data sets simulated on the tree with the
// estimate's rates (threads 0: every core; the intervals do not depend on the threads).
[[nodiscard]] TAVRIGEN_API Intervals bootstrap(const Sample& sample, const Estimate& estimate, int replicates,
                                               const RandomSource& random = {}, int threads = 1);

struct NeutralityTest {
    bool ran = false;      // the test ran (false for an unknown generator type)
    std::string status;    // "completed", "counts_not_finite", "counts_too_large", "stopped_undrawable"
    float p_value = 0.0f;  // NaN unless completed
    int runs = 0;          // runs asked for
    int runs_done = 0;
    std::vector<float> statistics;  // each run's chi-square, in run order
};

// The neutrality test: `runs` coalescent data sets with the estimate's rates, their
// chi-squares against the observed one. threads < 0 draws every run from one generator (tavrigen
// without -j); threads >= 0 gives each run a stream of its own (tavrigen -j, 0: every core).
[[nodiscard]] TAVRIGEN_API NeutralityTest neutrality_test(const Sample& sample, const Estimate& estimate,
                                                          int runs, const RandomSource& random = {},
                                                          int threads = -1);

struct GeneClassRates {
    double theta = 0.0;
    double rho = 0.0;
};

struct GivenTreeTestResults {
    bool ran = false;    // the estimate was fitted and the one-class likelihood has a finite maximum
    std::string reason;  // why not, when !ran
    GeneClassRates one;  // the one-class maximum in double
    double one_log_likelihood = 0.0;
    bool goodness_ran = false;
    double deviance = 0.0;
    double goodness_p_value = 0.0;  // NaN without replicates
    int goodness_failed = 0;
    std::vector<double> deviances;  // of the replicates
    bool two_classes_ran = false;
    GeneClassRates classes[2];  // classes[0]: the faster turnover
    double two_core = 0.0;
    double two_log_likelihood = 0.0;
    double aic_one = 0.0;
    double aic_two = 0.0;
    double ratio = 0.0;
    double class_p_value = 0.0;
    int class_failed = 0;
    std::vector<double> ratios;
};

// tavrigen -G N (goodness_replicates N > 0; -1 for none) and -k 2 (two_classes), after a fit.
[[nodiscard]] TAVRIGEN_API GivenTreeTestResults given_tree_tests(const Sample& sample,
                                                                 const Estimate& estimate,
                                                                 int goodness_replicates, bool two_classes,
                                                                 const RandomSource& random = {});

// The report's figures for the estimate (with generations, tavrigen -g, the population block; with
// tests that fitted two classes, the two-class report).
[[nodiscard]] TAVRIGEN_API ReportFigures report(const Sample& sample, const Estimate& estimate,
                                                std::optional<float> generations = std::nullopt,
                                                const GivenTreeTestResults* tests = nullptr);

// Gene families' presence patterns (tavrigen -f): each family's intensity, most likely gain branch
// and single-gain score on the tree, the gains on every branch, and theta and rho fitted to the
// patterns. Branch v is the branch above node v of the tree rooted where its file roots it, nodes
// in pre-order from the root (node 0; its branch stands for the genes present at the root).
struct FamilyFigures {
    std::string name;  // as the families file writes it (escaped)
    int genomes = 0;
    double log_intensity = 0.0;  // ln of the expected number of families with this pattern
    int gain_branch = 0;
    double gain_probability = 0.0;
    double single_gain_p = 0.0;  // small: unlikely under one gain beside families of its size
    double core_probability = 0.0;
    std::vector<double> class_probabilities;  // with two classes, the faster first
};

struct BranchFigures {
    int parent = -1;
    int genome = -1;  // the leaf's label for a terminal branch, else -1
    int genomes = 0;
    double length = 0.0;
    double gains_model = 0.0;     // families the model gains there that reach a genome
    double gains_families = 0.0;  // the families' posterior gains there, summed
};

struct PatternClassRates {
    double theta = 0.0;
    double rho = 0.0;
    double theta_lower = 0.0;  // 95 %
    double theta_upper = 0.0;
    double rho_lower = 0.0;
    double rho_upper = 0.0;
};

struct PatternRatesFit {
    bool ran = false;
    bool fitted = false;
    double log_likelihood = 0.0;
    std::vector<PatternClassRates> classes;
};

struct FamiliesOptions {
    bool fit = true;      // fit theta and rho to the patterns as well
    int score_draws = 0;  // patterns drawn per size for the score; 0: as tavrigen chooses
    RandomSource random;  // the run's generator: the score draws from a stream of its own
};

struct FamiliesResult {
    bool ok = false;
    std::string error;  // the program's message when !ok
    std::vector<FamilyFigures> families;
    std::vector<BranchFigures> branches;
    int score_draws = 0;
    bool scores_computed = false;
    PatternRatesFit one;
    PatternRatesFit two;  // with two classes
};

// tavrigen -f FILE: the families of the file (tavrigen-prep's families.tsv, checked against the
// sample's tree and spectrum) under the estimate (one class), or under the two classes of `tests`
// where they were fitted. The same figures as tavrigen writes for the same seed.
[[nodiscard]] TAVRIGEN_API FamiliesResult analyse_families(const Sample& sample,
                                                           const std::string& families_path,
                                                           const Estimate& estimate,
                                                           const GivenTreeTestResults* tests = nullptr,
                                                           const FamiliesOptions& options = {});

}  // namespace tavrigen

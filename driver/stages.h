// driver/stages.h -- the stages of one run, in the order main calls them: tree preparation,
// neutral model, pair term, sampling bias, report, result files. Each stage computes its values
// through the library, shows them through its printer and returns what the later stages need.
#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "analysis/family_analysis.h"
#include "driver/given_tree_tests.h"
#include "driver/inputs.h"
#include "estimation/bootstrap.h"
#include "estimation/fit.h"
#include "estimation/fit_search.h"
#include "io/atomic_file.h"
#include "io/run_record.h"
#include "simulation/random.h"
#include "simulation/simulation_run.h"
#include "tavrigen/report_figures.h"
#include "tree/preparation.h"
#include "tree/tree.h"

namespace tavrigen {

// The input tree after preparation: rooted at leaf 0, scaled unless -b.
struct PreparedTree {
    Tree tree;
    float H1 = 0.0f;              // estimated real height (unscaled height with -b)
    TreePreparation preparation;  // the heights and factors of the preparation
};

// What the neutral-model stage settles for the later stages.
struct NeutralResult {
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
    bool estimated = true;  // false when the fit found no point with a finite likelihood
    FitData fit_data;
    std::vector<float> expected;  // coalescent expectation, core 0
    std::vector<float> TG;        // spectrum given the tree, per unit of theta/rho
    bool TG_computed = false;
    float chi = 0.0f;
    bool test_ran = false;
    float pvalue = 0.0f;
    bool part_failed = false;     // --runs: the part file could not be written
    bool have_intervals = false;  // -B ran
    BootstrapIntervals intervals;
    GivenTreeTests given_tree;  // -G and -k 2
    // For the results file: whether theta and rho were fitted, and how the fit and the test ended.
    bool fitted = false;
    FitStatus fit_status = FitStatus::kConverged;
    size_t fit_steps = 0;
    // kRhoTowardsZero: the likelihood has no maximum at a positive rho, so rho and the core are
    // not estimated (theta, rho and core stay the point on the way there for the later stages).
    FitEdge fit_edge = FitEdge::kNone;
    TestStatus test_status = TestStatus::kCompleted;
    int runs_done = 0;
    std::vector<RecordedFile> sim_files;  // the simulation files the test wrote, with digests
    bool sim_write_failed = false;        // reported; the run ends with status 255
};

// Whether the fit left rho and the core unestimated: its likelihood has no maximum at a positive
// rho (the WARNING said so).
inline bool rho_not_estimated(const NeutralResult& r) {
    return r.fitted && r.fit_edge == FitEdge::kRhoTowardsZero;
}

// The streams of the tests' runs with -j or --runs: the generator type and seed of random (the
// user's GSL_RNG_TYPE and GSL_RNG_SEED), the -j threads (of pool, the run's), every run.
RunStreams run_streams(const RunSettings& settings, const Random& random, ThreadPool* pool);

// Parses, unroots, roots at leaf 0 and scales the tree, printing each step. Returns 0, or -1
// after printing why the tree cannot be used.
[[nodiscard]] int prepare_tree_stage(const RunInputs& in, PreparedTree* tree);

// Fits or sets theta, rho and core, computes the fitted spectra, the core, the chi-square and
// runs the neutrality test. With --runs A:B only those runs are made, into the part file, and
// the run ends after this stage.
void run_neutral_stage(const RunInputs& in, const PreparedTree& tree, Random& random, NeutralResult* result);

// The gene families of -f: as read and placed on the tree, then analysed after the report.
struct FamilyStageResult {
    bool asked = false;                    // -f was given
    bool ran = false;                      // the families were analysed
    std::string why_not;                   // why not, when asked and not run
    std::vector<std::string> names;        // as the file writes them (escaped)
    std::vector<std::vector<int>> leaves;  // each family's leaf records, ascending
    std::string sha256;                    // of the file ("-" for no regular file)
    int classes = 1;                       // the model's classes: 2 with -k 2's fit
    FamilyAnalysis analysis;
};

// Reads the -f file and places its families on the tree, checked against the spectrum. Returns
// 0 (also without -f), or -1 after printing why the file cannot be used.
[[nodiscard]] int read_families_stage(const RunInputs& in, const PreparedTree& tree,
                                      FamilyStageResult* result);

// Analyses the families under the run's model (the fit, or -t and -r; -k 2's two classes) and
// prints what it found unless -d.
void run_family_stage(const RunInputs& in, const PreparedTree& tree, const NeutralResult& neutral,
                      FamilyStageResult* result);

// The result files of the families: tavrigen_families.tsv and tavrigen_branches.tsv.
[[nodiscard]] std::vector<FileBytes> family_result_files(const FamilyStageResult& result);

// The pair term of the report: half the mean pair difference on the tree.
float pair_term(const PreparedTree& tree, const NeutralResult& result);

// What the sampling-bias stage found.
struct SamplingBiasResult {
    bool ran = false;
    bool estimated = true;  // false when the -s -n fit found no point with a finite likelihood
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
    float chi = 0.0f;
    // kRhoTowardsZero: the -s -n fit's likelihood has no maximum at a positive rho, so its rho
    // and core are not estimated (the test still runs at the point on the way there).
    FitEdge fit_edge = FitEdge::kNone;
    bool test_ran = false;  // the test ran to its end and gave a verdict
    float pvalue = NAN;
    int runs = 0;
    std::vector<RecordedFile> sim_files;  // the simulation files the test wrote, with digests
    bool sim_write_failed = false;        // reported; the run ends with status 255
};

// Whether the -s -n fit left rho and the core unestimated, as rho_not_estimated says of the
// neutral fit.
inline bool rho_not_estimated(const SamplingBiasResult& r) {
    return r.estimated && r.fit_edge == FitEdge::kRhoTowardsZero;
}

// Re-estimates the time scale and parameters under sampling bias on a copy of the tree and
// runs its test. Changes nothing the report reads.
void run_samplingbias_stage(const RunInputs& in, const PreparedTree& tree, const NeutralResult& neutral,
                            Random& random, SamplingBiasResult* result);

// After both tests, for samples above kBiasSubsetEnumerationUpTo genomes: their chi-squares and
// p-values side by side, and which model the data reject.
void print_test_comparison(int n, const NeutralResult& neutral, const SamplingBiasResult& bias);

// With -a the neutral stage computed no tree spectrum: take it from the user's parameters, so
// that the report's line for the given tree is real.
void complete_tree_spectrum(const PreparedTree& tree, NeutralResult* result);

// The figures of the population report (and of the -g block with -g) for the neutral
// parameters; P is the pair term, H1 the estimated real height. Prints nothing.
[[nodiscard]] ReportFigures compute_report(const RunInputs& in, const NeutralResult& result, float H1,
                                           float P);

// Prints the population report (and the -g block or the note on -g); core_fitted: the core
// came from the fit, and a negative one gets its warning.
void print_report(const ReportFigures& report, bool core_fitted);

// Writes the parameter file, the p-value file when the neutrality test ran, the sampling-bias
// file when that stage ran, the intervals file after -B, the results file (results_json: its
// text), and last the record of the run's inputs (`record`, completed with the digests of every
// file the run wrote but the results file). A fit that failed writes kNotEstimatedLine instead
// of its numbers, a rho on the way to 0 nan for rho and the core. Each file is written whole or not at all;
// none is renamed into place before all are written. Returns 0, or -1 after "ERROR: cannot write <file>" with
// the earlier files left as they were.
[[nodiscard]] int write_result_files(const NeutralResult& result, const SamplingBiasResult& bias,
                                     RunRecord record, const std::string& results_json,
                                     const std::vector<FileBytes>& family_files = {});

// The record of a run's inputs as read_inputs left them: the digests of the two files and the
// arguments from N on. Taken before the long work, so that a file changed meanwhile does not
// pass for the run's input.
RunRecord record_of_inputs(const RunInputs& in, int argc, char** argv);

// The message of a simulation file that could not be written; the run then ends with -1.
void print_sim_write_error(const char* path);

}  // namespace tavrigen

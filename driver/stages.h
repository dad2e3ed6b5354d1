// driver/stages.h -- the stages of one run, in the order main calls them:
// tree preparation, neutral model, sampling bias, report, result files.
#pragma once

#include <vector>

#include "driver/inputs.h"
#include "estimation/params.h"
#include "tree/node.h"

// The input tree after preparation: rooted at leaf 0, scaled unless -b.
struct PreparedTree {
    std::vector<Node> pool;
    std::vector<float> work;  // scratch of the height estimate, n-1 floats
    float H1 = 0.0f;          // estimated real height (unscaled height with -b)
};

// What the neutral-model stage settles for the later stages.
struct NeutralResult {
    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
    Params params;
    std::vector<float> expected;  // coalescent expectation, core 0
    std::vector<float> TG;        // spectrum given the tree, per unit of theta/rho
    bool TG_computed = false;
    float chi = 0.0f;
    bool test_ran = false;
    float pvalue = 0.0f;
};

// The spectrum given the tree for rho, per unit of theta/rho, into out (n
// floats). Leaves the tree rooted at leaf 0.
void tree_spectrum(Node* pool, int n, float rho, float* out);

// Parses, unroots, roots at leaf 0 and scales the tree. Returns 0, or -1
// after printing why the tree cannot be used.
int prepare_tree(const RunInputs& in, PreparedTree* tree);

// Fits or sets theta, rho and core, computes the fitted spectra, the core,
// the chi-square and runs the neutrality test.
void run_neutral_stage(const RunInputs& in, PreparedTree* tree, NeutralResult* result);

// The pair term of the report: half the mean pair difference on the tree.
float pair_term(const RunInputs& in, PreparedTree* tree, const NeutralResult& result);

// Re-estimates the time scale and parameters under sampling bias and runs
// its test. Prints only; changes nothing the report reads.
void run_samplingbias_stage(const RunInputs& in, PreparedTree* tree, const NeutralResult& neutral);

// Prints the population report (and the -g block or the note on -g).
void print_report(const RunInputs& in, PreparedTree* tree, NeutralResult* result, float P);

// Writes the parameter file and, when the neutrality test ran, the p-value
// file. Returns 0, or -1 after "ERROR: cannot write <file>".
int write_result_files(const NeutralResult& result);

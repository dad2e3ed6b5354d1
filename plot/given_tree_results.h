// plot/given_tree_results.h -- reads the tests given the tree (the goodness of fit of -G and the
// two-class fit of -k 2) from a run's tavrigen_results.json.
#pragma once

#include <string>
#include <vector>

// One bootstrap test given the tree: the observed statistic, its replicates and p-value.
struct BootstrapTest {
    bool drawn = false;         // ran, with at least one replicate: the figure shows it
    double observed = 0.0;      // the deviance or the likelihood ratio of the data
    double pvalue = 0.0;        // NaN without replicates
    int replicates = 0;         // asked for
    std::vector<float> values;  // the replicates' statistics, NaN for non-finite ones
};

// What the figure and the summary show of the tests given the tree.
struct GivenTreeResults {
    bool has_two_classes = false;    // a two-class fit: one more series in the spectrum panel
    std::vector<float> two_classes;  // the two-class expectation on the tree, core in class n
    BootstrapTest goodness;          // -G: the replicates' deviances
    BootstrapTest class_test;        // -k 2: the replicates' likelihood ratios
    std::vector<std::string> notes;  // "NOTE: ..." lines for standard output
};

// Reads the results file at path when it belongs to the inputs given: its inputs.tree_sha256
// and inputs.spectrum_sha256 must equal tree_sha and spectrum_sha (as input_digest gives them)
// and inputs.n must be n; a file of other inputs is left out with a note. So is a file that is
// not the JSON tavrigen writes. A missing file or a run without -k 2 and -G gives nothing and no
// note. The two-class expectation is the file's given_tree plus its core in class n, in float,
// null entries as NaN (the figure leaves them out); a test that did not run or had no
// replicates is not drawn.
void read_given_tree_results(const std::string& path, const std::string& tree_sha,
                             const std::string& spectrum_sha, int n, GivenTreeResults* out);

// plot/run_json.h -- the figures a run's tavrigen_results.json holds for the figure: the inputs
// it belongs to, the estimates, the spectra, the chi-square and the sampling-bias stage.
#pragma once

#include <string>
#include <vector>

// What the figure takes from tavrigen_results.json. Single-precision figures are written there
// as the doubles they convert to, so each reads back as the run's float; null reads as NaN.
struct RunJson {
    bool read = false;  // the file is there and holds the members below
    std::string tree_sha256;
    std::string spectrum_sha256;
    int n = 0;
    std::vector<std::string> options;  // the arguments after the first three, as given
    bool scale_tree = true;            // false after -b

    float theta = 0.0f;
    float rho = 0.0f;
    float core = 0.0f;
    std::vector<float> observed;    // classes 1..n at k-1
    std::vector<float> coalescent;  // core 0
    std::vector<float> given_tree;  // core 0
    float chi_square = 0.0f;        // NaN with -a

    bool bias_ran = false;  // a run with -s that fitted under sampling bias
    float theta_b = 0.0f;
    float rho_b = 0.0f;
    float core_b = 0.0f;
    float chi_b = 0.0f;
    bool bias_test_ran = false;
    float pvalue_b = 0.0f;  // NaN when the test did not run to its end
    int runs_b = 0;
};

// Reads path into *out. A missing file gives read false and no message; a file that is not the
// JSON tavrigen writes (not JSON, a member missing or of another type) gives read false and
// *why a few words on what is wrong.
void read_run_json(const std::string& path, RunJson* out, std::string* why);

// True when the file was read and belongs to these inputs: its digests are tree_sha and
// spectrum_sha (as input_digest gives them, "-" matching nothing) and its n is n.
bool json_of_inputs(const RunJson& json, const std::string& tree_sha, const std::string& spectrum_sha, int n);

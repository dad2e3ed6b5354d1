// driver/options.h -- the run settings and the option parser.
#pragma once

// The settings every stage reads, filled from the options after the three
// positional arguments.
struct RunSettings {
    int skip_neutrality_test = 0;  // -n
    int samplingbias = 0;          // -s
    float user_theta = 0.0f;       // -t
    float user_rho = 0.0f;         // -r
    float user_core = 0.0f;        // -c
    int estimate = 1;              // cleared by -c, -r or -t
    int verbose = 1;               // cleared by -d
    int skip_all = 0;              // -a
    int runs_option = 0;           // -q, 0 keeps the default
    int print_tree = 0;            // -p
    int generations_given = 0;     // -g
    float generations = 0.0f;      // -g value, million generations up to the MRCA
    int scale_tree = 1;            // cleared by -b
};

// Scans argv from index 4 on. Returns 0 when the whole vector was scanned and
// -1 when a value option stands last (settings changed so far stay changed).
// Complaints about unknown options and arguments without '-' go to stderr.
// -z sets g_includecoreflag.
int get_args(int argc, char** argv, int* skip_neutrality_test, int* samplingbias, float* user_theta,
             float* user_rho, float* user_core, int* estimate, int* verbose, int* skip_all, int* runs_option,
             int* print_tree, int* generations_given, float* generations, int* scale_tree);

// Fills the settings through get_args; returns its result.
int parse_options(int argc, char** argv, RunSettings* settings);

// Number of simulation runs of the tests: 10000 unless -q gave another value.
int run_count(const RunSettings& settings);

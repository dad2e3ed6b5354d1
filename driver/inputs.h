// driver/inputs.h -- the positional arguments, the two input files, the options and the input
// summary.
#pragma once

#include <string>
#include <vector>

#include "driver/options.h"
#include "tavrigen/files.h"

namespace tavrigen {

class ThreadPool;

struct RunInputs {
    std::string tree_text;  // first whitespace-free token of the tree file
    std::string tree_path;
    std::string gfs_path;
    int n = 0;               // number of genomes
    std::vector<float> gfs;  // class k at k-1
    RunSettings settings;
    int runs = 0;                // simulation runs of the tests
    ThreadPool* pool = nullptr;  // with -j: the run's threads, which main starts
};

// With -h or --help among the arguments prints the help, with --version (or -V) the version,
// whichever comes first, on stdout, and returns true: the run then ends with status 0.
// Returns false, printing nothing, otherwise.
[[nodiscard]] bool print_help_or_version(int argc, char** argv);

// Reads everything up to the tree preparation and prints the input summary: returns 0, or -1
// after printing the message of the failure (the run then ends with status 255). The options
// are checked first: a malformed one ends the run before anything else is printed.
[[nodiscard]] int read_inputs(int argc, char** argv, RunInputs* inputs);

}  // namespace tavrigen

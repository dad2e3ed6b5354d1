// driver/inputs.h -- the positional arguments, the two input files, the
// options and the input summary.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "driver/options.h"

// Bounds on the number of genomes that the program accepts.
constexpr int kMinLeaves = 2;
constexpr int kMaxLeaves = 100000;

// Longest tree text read: a tree of kMaxLeaves leaves with long branch
// lengths takes some 5 million characters, and the reader needs a few times
// the text's size in memory. A longer text ends the run with
// "ERROR: the newick tree is longer than 16777216 characters".
constexpr size_t kMaxTreeText = 16777216;
// Longest token of the gene frequency file; a longer one ends the run with
// "ERROR: a number in the gene frequency file is longer than 4999 characters".
constexpr size_t kMaxGfsToken = 4999;

struct RunInputs {
    std::string tree_text;   // first whitespace-free token of the tree file
    int n = 0;               // number of genomes
    std::vector<float> gfs;  // class k at k-1
    RunSettings settings;
    int runs = 0;  // simulation runs of the tests
};

// Reads everything up to the tree preparation: returns 0, or -1 after
// printing the message of the failure (the run then ends with status 255).
// A file that opens but cannot be read (a directory) prints
// "ERROR: cannot read <path>"; a gene frequency file without a single
// number "ERROR: the gene frequency file holds no numbers".
int read_inputs(int argc, char** argv, RunInputs* inputs);

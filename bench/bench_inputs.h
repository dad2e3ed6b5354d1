// bench/bench_inputs.h -- random coalescent trees and spectra for the
// benchmarks, drawn with the program's own generator.
#pragma once

#include <string>
#include <vector>

#include "tree/tree.h"

// A random coalescent tree of n leaves, rooted at leaf 0, drawn with a
// Mersenne twister seeded by seed.
tavrigen::Tree bench_tree(int n, unsigned long seed);

// The same kind of tree as Newick text (labels 1..n), and a spectrum for it:
// the coalescent expectation for theta and rho rounded to whole genes, plus
// a core in class n.
std::string bench_newick(int n, unsigned long seed);
std::vector<float> bench_gfs(int n, float theta, float rho, float core);

// Writes tree and spectrum files for a run of the binary into dir.
void write_bench_inputs(const std::string& dir, int n, unsigned long seed);

// bench/bench_inputs.cpp -- random coalescent trees and spectra for the
// benchmarks.
#include "bench_inputs.h"

#include <cmath>
#include <cstdio>
#include <random>

#include <gsl/gsl_rng.h>

#include "simulation/random.h"
#include "simulation/random_tree.h"
#include "tavrigen/gsl_errors.h"
#include "theory/expected_spectrum.h"

// Builds repeatable inputs for the benchmarks. bench_tree draws through the program's own
// draw_coalescent_tree, while bench_newick merges lineages itself with a standard library
// generator, so one seed need not give the same tree in both. write_bench_inputs passes one n to
// bench_newick and bench_gfs, which keeps the spectrum's length equal to the number of leaves.
tavrigen::Tree bench_tree(int n, unsigned long seed) {
    tavrigen::Random random(gsl_rng_mt19937, seed);
    tavrigen::Tree tree(n);
    std::vector<tavrigen::Node*> work;
    tavrigen::draw_coalescent_tree(tree, work, random);
    return tree;
}

// Needs n >= 1, since the last line reads lineages[0]; n = 1 gives "1;".
std::string bench_newick(int n, unsigned long seed) {
    std::mt19937_64 gen(seed);
    struct Lineage {
        std::string text;
        double age;
    };
    std::vector<Lineage> lineages;
    for (int i = 0; i < n; ++i) lineages.push_back({std::to_string(i + 1), 0.0});
    double t = 0.0;
    char buf[64];
    while (lineages.size() > 1) {
        const double k = static_cast<double>(lineages.size());
        // Each of the k(k-1)/2 pairs merges at rate 1: 4 lineages give rate 6, a mean wait of 1/6.
        std::exponential_distribution<double> wait(k * (k - 1.0) / 2.0);
        t += wait(gen);
        // two distinct lineages: one moved to the back and taken out, then another
        std::uniform_int_distribution<size_t> pick(0, lineages.size() - 1);
        std::swap(lineages[pick(gen)], lineages.back());
        // Copied because pop_back destroys the element; with b gone, the second pick cannot return
        // it.
        const Lineage b = lineages.back();
        lineages.pop_back();
        std::uniform_int_distribution<size_t> pick2(0, lineages.size() - 1);
        const size_t ia = pick2(gen);
        const Lineage a = lineages[ia];
        std::snprintf(buf, sizeof buf, ":%.6f", 0.01 * (t - a.age));
        // Takes the text out of buf before the next snprintf overwrites it.
        std::string text = "(" + a.text + buf;
        std::snprintf(buf, sizeof buf, ":%.6f", 0.01 * (t - b.age));
        text += "," + b.text + buf + ")";
        // The merged lineage takes a's slot, so each pass leaves one lineage fewer.
        lineages[ia] = {text, t};
    }
    return lineages[0].text + ";";
}

std::vector<float> bench_gfs(int n, float theta, float rho, float core) {
    std::vector<float> gfs(static_cast<size_t>(n));
    tavrigen::expected_spectrum(gfs.data(), n, theta, rho, core);
    for (float& x : gfs) x = std::round(x);
    return gfs;
}

void write_bench_inputs(const std::string& dir, int n, unsigned long seed) {
    std::FILE* tree = std::fopen((dir + "/tree.nwk").c_str(), "w");
    std::fprintf(tree, "%s\n", bench_newick(n, seed).c_str());
    std::fclose(tree);
    std::FILE* gfs = std::fopen((dir + "/gfs.txt").c_str(), "w");
    for (float x : bench_gfs(n, 2000.0f, 1.5f, 1500.0f)) std::fprintf(gfs, "%.0f ", static_cast<double>(x));
    std::fprintf(gfs, "\n");
    std::fclose(gfs);
}

namespace {

// The benchmarks take GSL's errors as values, as the programs do (tavrigen/gsl_errors.h).
const bool kGslErrorsAsValues = (tavrigen::report_gsl_errors_as_values(), true);

}  // namespace

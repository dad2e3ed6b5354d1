// tests/unit/test_support.h -- helpers shared by the unit tests: seeded
// generators, a temporary working directory, hand-built and random trees, the
// callers' sequences for the spectra, and the simulation tests' draws and files.
#pragma once

#include <stdlib.h>  // mkdtemp

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include <gsl/gsl_randist.h>
#include <gsl/gsl_rng.h>
#include <gtest/gtest.h>

#include "driver/run_output.h"
#include "driver/sim_files.h"
#include "simulation/biased_simulation.h"
#include "simulation/gsl_handles.h"
#include "simulation/neutral_simulation.h"
#include "simulation/random.h"
#include "simulation/random_tree.h"
#include "simulation/simulation_run.h"
#include "spectrum/subset_enumeration.h"
#include "spectrum/tree_conditional.h"
#include "tavrigen/diagnostics.h"
#include "tavrigen/files.h"
#include "theory/expected_spectrum.h"
#include "theory/sampling_bias.h"
#include "tree/tree.h"

namespace testsupport {

using namespace tavrigen;

// A private Mersenne twister with the given seed, to replay the draws of a
// generator seeded alike.
inline GslRngHandle seeded_generator(unsigned long seed) {
    GslRngHandle g(gsl_rng_alloc(gsl_rng_mt19937));
    gsl_rng_set(g.get(), seed);
    return g;
}

// The generator a test hands to the library: a Mersenne twister with the
// given seed, drawing as seeded_generator(seed) does.
inline Random seeded_random(unsigned long seed) { return Random(gsl_rng_mt19937, seed); }

// Two generators that will draw the same from now on: copies of both draw the same words over
// more than a Mersenne twister's block (the library's generator and GSL's may differ in type and
// state layout and still draw alike).
inline bool same_state(const gsl_rng* a, const gsl_rng* b) {
    GslRngHandle ca(gsl_rng_clone(a));
    GslRngHandle cb(gsl_rng_clone(b));
    for (int i = 0; i < 1500; ++i)
        if (gsl_rng_get(ca.get()) != gsl_rng_get(cb.get())) return false;
    return true;
}

// The texts of a list of warnings, joined in their order: what the program
// prints for them.
inline std::string texts(const Diagnostics& list) {
    std::string s;
    for (const Diagnostic& d : list) s += d.text;
    return s;
}

// A fresh temporary working directory, with sims/ unless asked otherwise;
// the old working directory is restored and the temporary one removed, so
// that the files a test writes never reach the source tree.
class TempWorkDir {
public:
    explicit TempWorkDir(bool with_sims = true) {
        std::error_code ec;
        saved_ = std::filesystem::current_path(ec);
        char templ[] = "/tmp/tavrigen-test-XXXXXX";
        const char* made = mkdtemp(templ);
        if (made == nullptr) {
            ADD_FAILURE() << "cannot create a temporary directory";
            return;
        }
        dir_ = made;
        std::filesystem::current_path(dir_, ec);
        if (with_sims) std::filesystem::create_directory("sims", ec);
    }
    ~TempWorkDir() {
        std::error_code ec;
        std::filesystem::current_path(saved_, ec);
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    TempWorkDir(const TempWorkDir&) = delete;
    TempWorkDir& operator=(const TempWorkDir&) = delete;

private:
    std::filesystem::path saved_;
    std::filesystem::path dir_;
};

// The whole file, byte for byte; empty when it cannot be read.
inline std::string read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One branch of a rooted tree as the tree builders leave it.
struct Branch {
    int parent;
    int child;
    float length;
};

// Fills a tree of n genomes (2n-1 records): a parent's first branch goes to
// slot 0 (child1), its second to slot 1 (child2), the parent to the child's
// slot 2. The built root 2n-2 is then taken out (n >= 2) and the tree rooted
// at leaf 0.
inline Tree tree_from_branches(int n, const std::vector<Branch>& branches) {
    Tree tree(n);
    for (int i = 0; i < 2 * n - 1; ++i) tree[i].id = i;
    for (const Branch& b : branches) {
        Node& p = tree[b.parent];
        Node& c = tree[b.child];
        const int slot = p.relative[0] == nullptr ? 0 : 1;
        p.relative[slot] = &c;
        p.length[slot] = b.length;
        (slot == 0 ? p.child1 : p.child2) = &c;
        c.relative[2] = &p;
        c.length[2] = b.length;
        c.parent = &p;
    }
    if (n >= 2) tree.unroot();
    tree.root_at(0);
    return tree;
}

// (((0,1),2),3)...: inner node n+i joins the previous one and leaf i+2.
inline Tree makecaterpillar(int n, float length) {
    std::vector<Branch> branches = {{n, 0, length}, {n, 1, length}};
    for (int i = 2; i < n; ++i) {
        branches.push_back({n + i - 1, n + i - 2, length});
        branches.push_back({n + i - 1, i, length});
    }
    return tree_from_branches(n, branches);
}

// A random coalescent tree of n >= 2 leaves drawn from random, as the
// simulations draw it: rooted at leaf 0.
inline Tree drawn_tree(int n, Random& random) {
    Tree tree(n);
    std::vector<Node*> work;
    draw_coalescent_tree(tree, work, random);
    return tree;
}

// The spectrum by the recursion, the tree rooted at leaf 0 first, as the
// callers have it. out starts at -7 so that an entry left unwritten shows.
// Without a workspace a fresh one is used.
inline std::vector<float> recursion_spectrum(Tree& tree, int n, float rho, SpectrumWorkspace* ws = nullptr) {
    std::vector<float> out(static_cast<size_t>(n), -7.0f);
    SpectrumWorkspace fresh;
    tree.root_at(0);
    tree_spectrum(tree, rho, ws ? *ws : fresh, out.data());
    return out;
}

// The spectrum by subset enumeration; the workspace, if given, keeps the
// enumeration's tree, loss probabilities and marks for the test to read.
inline std::vector<float> enumeration_spectrum(const Tree& tree, int n, float rho,
                                               EnumerationWorkspace* ws = nullptr) {
    std::vector<float> out(static_cast<size_t>(n), -7.0f);
    EnumerationWorkspace fresh;
    subset_enumeration_spectrum(tree, rho, ws ? *ws : fresh, out.data());
    return out;
}

// The sampling-bias spectrum in absolute counts, core 0, for the sample of
// n taken from the callers' 10000 lineages.
inline std::vector<float> bias_spectrum(int n, float theta, float rho) {
    return sampling_bias_expectation(n, theta, rho, 0.0f);
}

// n Poisson gene counts of means (S[k] * theta) / rho from the generator,
// class 1 first, as the simulation tests draw them.
inline std::vector<float> poisson_counts(const std::vector<float>& S, float theta, float rho,
                                         Random& random) {
    std::vector<float> Y(S.size());
    for (size_t k = 0; k < S.size(); ++k) {
        Y[k] = static_cast<float>(gsl_ran_poisson(random.get(), static_cast<double>((S[k] * theta) / rho)));
    }
    return Y;
}

// What one run of a simulation test appends to its two files, written out
// here on its own: the statistic and a tab, then the counts on one line.
inline void append_run_text(float chi, const std::vector<float>& Y, std::string* chis, std::string* counts) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f\t", static_cast<double>(chi));
    *chis += buf;
    for (size_t k = 0; k < Y.size(); ++k) {
        std::snprintf(buf, sizeof buf, k + 1 < Y.size() ? "%.1f\t" : "%.1f\n", static_cast<double>(Y[k]));
        *counts += buf;
    }
}

// The neutrality test as the program runs it: its runs go to sims/chis.sim
// and sims/GFS.sim with the ruler of dots on stdout, stop signals are noted
// while it runs, and its outcome's line follows (the ruler closed by
// "|100%" when every run was done).
inline SimulationTestResult neutrality_test_with_files(int n, float theta, float rho, int runs, float chi_obs,
                                                       int verbose, Random& random) {
    SimulationTestResult test;
    {
        SimulationFilesObserver files(kChisFile, kCountsFile, SimulationFilesObserver::Display::kRuler, runs,
                                      verbose);
        const StopSignalScope stop_scope;
        test = neutrality_simulation_test(n, theta, rho, runs, chi_obs, random, files);
    }
    std::printf("%s", test_status_message(test.status));
    if (test.status == TestStatus::kCompleted) std::printf("|100%%\n");
    std::fflush(stdout);
    return test;
}

// The sampling-bias test as the program runs it: its runs go to
// sims/chis_samplingbias.sim and sims/GFS_samplingbias.sim, the run numbers
// on stdout, then its outcome's line.
inline SimulationTestResult sampling_bias_test_with_files(int n, float theta, float rho, int runs,
                                                          float chi_obs, int verbose, Random& random) {
    SimulationTestResult test;
    {
        SimulationFilesObserver files(kBiasChisFile, kBiasCountsFile,
                                      SimulationFilesObserver::Display::kRunNumbers, runs, verbose);
        const StopSignalScope stop_scope;
        test = sampling_bias_simulation_test(n, theta, rho, runs, chi_obs, random, files);
    }
    std::printf("%s", test_status_message(test.status));
    std::fflush(stdout);
    return test;
}

}  // namespace testsupport

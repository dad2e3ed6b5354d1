// tests/unit/test_support.h -- helpers shared by the unit tests: seeded
// generators, a temporary working directory, hand-built and random pools, the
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

#include "estimation/gsl_handles.h"
#include "simulation/random_tree.h"
#include "simulation/rng.h"
#include "spectrum/subset_enumeration.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"
#include "theory/sampling_bias.h"
#include "tree/node.h"
#include "tree/rooting.h"

namespace testsupport {

// A private Mersenne twister with the given seed, for a test's own draws or
// to replay the draws of the shared generator seeded alike.
inline GslRngHandle seeded_generator(unsigned long seed) {
    GslRngHandle g(gsl_rng_alloc(gsl_rng_mt19937));
    gsl_rng_set(g.get(), seed);
    return g;
}

// The shared generator replaced by g, which it then owns, for one test.
class ReplacedRng {
public:
    explicit ReplacedRng(gsl_rng* g) : saved_(r) { r = g; }
    ~ReplacedRng() {
        gsl_rng_free(r);
        r = saved_;
    }
    ReplacedRng(const ReplacedRng&) = delete;
    ReplacedRng& operator=(const ReplacedRng&) = delete;

private:
    gsl_rng* saved_;
};

// The shared generator replaced by a seeded Mersenne twister for one test.
class SeededRng : public ReplacedRng {
public:
    explicit SeededRng(unsigned long seed) : ReplacedRng(seeded_generator(seed).release()) {}
};

// Two generators of the same type that will draw the same from now on.
inline bool same_state(const gsl_rng* a, const gsl_rng* b) {
    return gsl_rng_size(a) == gsl_rng_size(b) &&
           std::memcmp(gsl_rng_state(a), gsl_rng_state(b), gsl_rng_size(a)) == 0;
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

// Fills a pool of 2n-1 records: a parent's first branch goes to slot 0
// (child1), its second to slot 1 (child2), the parent to the child's slot 2.
// The built root 2n-2 is then taken out (n >= 2) and the tree rooted at leaf 0.
inline std::vector<Node> makepool(int n, const std::vector<Branch>& branches) {
    std::vector<Node> pool = make_pool(n);
    for (int i = 0; i < 2 * n - 1; ++i) pool[i].id = i;
    for (const Branch& b : branches) {
        Node& p = pool[b.parent];
        Node& c = pool[b.child];
        const int slot = p.relative[0] == nullptr ? 0 : 1;
        p.relative[slot] = &c;
        p.length[slot] = b.length;
        (slot == 0 ? p.child1 : p.child2) = &c;
        c.relative[2] = &p;
        c.length[2] = b.length;
        c.parent = &p;
    }
    if (n >= 2) remove_built_root(&pool[2 * n - 2]);
    root_subtree(&pool[0], nullptr);
    return pool;
}

// (((0,1),2),3)...: inner node n+i joins the previous one and leaf i+2.
inline std::vector<Node> makecaterpillar(int n, float length) {
    std::vector<Branch> branches = {{n, 0, length}, {n, 1, length}};
    for (int i = 2; i < n; ++i) {
        branches.push_back({n + i - 1, n + i - 2, length});
        branches.push_back({n + i - 1, i, length});
    }
    return makepool(n, branches);
}

// A random coalescent tree of n >= 2 leaves drawn from the shared generator,
// as the simulations draw it: rooted at leaf 0.
inline std::vector<Node> drawn_tree(int n) {
    std::vector<Node> pool = make_pool(n);
    std::vector<Node*> work(static_cast<size_t>(n));
    draw_coalescent_tree(pool.data(), work.data(), n);
    return pool;
}

// The callers' sequence for the spectrum by the recursion, rooted at leaf 0.
// out starts at -7 so that an entry left unwritten shows.
inline std::vector<float> recursion_spectrum(std::vector<Node>& pool, int n, float rho) {
    std::vector<float> out(static_cast<size_t>(n), -7.0f);
    root_subtree(&pool[0], nullptr);
    init_spectrum_arrays(&pool[0], n);
    compute_side_distributions(&pool[0], n, rho);
    spectrum_from_sides(&pool[0], n, out.data(), rho);
    return out;
}

// The callers' sequence for the spectrum by subset enumeration.
inline std::vector<float> enumeration_spectrum(std::vector<Node>& pool, int n, float rho) {
    std::vector<float> out(static_cast<size_t>(n), -7.0f);
    root_subtree(&pool[0], nullptr);
    reset_loss_probabilities(&pool[0]);
    compute_all_loss_probabilities(pool.data(), n, rho);
    root_subtree(&pool[0], nullptr);
    subset_enumeration_spectrum(pool.data(), n, out.data(), rho);
    return out;
}

// The sampling-bias spectrum in absolute counts, core 0, for the sample of
// n taken from the callers' 10000 lineages.
inline std::vector<float> bias_spectrum(int n, float theta, float rho) {
    const size_t len = static_cast<size_t>(n);
    std::vector<float> fnotlost(len), flost(len), A(len), D(len);
    extension_survival(n, fnotlost.data(), rho, 10000);
    extension_loss(n, flost.data(), fnotlost.data());
    expected_spectrum(A.data(), n, theta, rho, 0.0f);
    biased_spectrum(n, D.data(), A.data(), flost.data(), fnotlost.data(), theta, rho, 0.0f);
    return D;
}

// n Poisson gene counts of means (S[k] * theta) / rho from the shared
// generator, class 1 first, as the simulation tests draw them.
inline std::vector<float> poisson_counts(const std::vector<float>& S, float theta, float rho) {
    std::vector<float> Y(S.size());
    for (size_t k = 0; k < S.size(); ++k) {
        Y[k] = static_cast<float>(gsl_ran_poisson(r, static_cast<double>((S[k] * theta) / rho)));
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

}  // namespace testsupport

// bench/kernels_bench.cpp -- the fast kernels side by side with the
// straightforward ones (from the test code), on random coalescent trees of
// 50, 200 and 499 genomes: the spectrum on a tree, one run of the
// neutrality test, the height estimate and one fit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench_inputs.h"
#include "estimation/fit.h"
#include "reference/expected_spectrum_reference.h"
#include "reference/heights_reference.h"
#include "reference/tree_conditional_reference.h"
#include "simulation/chisquare.h"
#include "simulation/neutrality_test.h"
#include "simulation/random_tree.h"
#include "simulation/rng.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"
#include "tree/heights.h"
#include "tree/rooting.h"

namespace {

constexpr float kRho = 1.5f;
constexpr float kTheta = 2000.0f;

void spectrum_fast(Node* root, int n, float rho, float* out) {
    root_subtree(root, nullptr);
    init_spectrum_arrays(root, n);
    compute_side_distributions(root, n, rho);
    spectrum_from_sides(root, n, out, rho);
}

void spectrum_reference(Node* root, int n, float rho, float* out) {
    root_subtree(root, nullptr);
    reference::init_spectrum_arrays(root, n);
    reference::compute_side_distributions(root, n, rho);
    reference::spectrum_from_sides(root, n, out, rho);
}

void BM_Spectrum_Fast(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Node> pool = bench_tree(n, 1);
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        spectrum_fast(&pool[0], n, kRho, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Spectrum_Reference(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Node> pool = bench_tree(n, 1);
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        spectrum_reference(&pool[0], n, kRho, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

// One run of the neutrality test: a fresh random tree, its spectrum, the
// Poisson counts and the chi-square against the expected spectrum (which
// the fast test takes once before its runs, the straightforward one every run).
void BM_NeutralityRun_Fast(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t len = static_cast<size_t>(n);
    std::vector<float> S(len), Y(len), E(len);
    expected_spectrum(E.data(), n, kTheta, kRho, 0.0f);
    for (auto _ : state) {
        random_tree_spectrum(S.data(), n, kRho);
        draw_gene_counts(n, S.data(), Y.data(), kTheta, kRho);
        benchmark::DoNotOptimize(chi_square(Y.data(), E.data(), n));
    }
}

void BM_NeutralityRun_Reference(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t len = static_cast<size_t>(n);
    std::vector<float> S(len), Y(len), E(len);
    for (auto _ : state) {
        std::vector<Node> pool = make_pool(n);
        std::vector<Node*> work(len);
        draw_coalescent_tree(pool.data(), work.data(), n);
        spectrum_reference(&pool[0], n, kRho, S.data());
        draw_gene_counts(n, S.data(), Y.data(), kTheta, kRho);
        reference::expected_spectrum(E.data(), n, kTheta, kRho, 0.0f);
        benchmark::DoNotOptimize(chi_square(Y.data(), E.data(), n));
    }
}

void BM_HeightEstimate_Fast(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Node> pool = bench_tree(n, 2);
    std::vector<float> buffer(static_cast<size_t>(n - 1));
    for (auto _ : state) {
        root_subtree(&pool[0], nullptr);
        benchmark::DoNotOptimize(time_scale_factor(pool.data(), n, buffer.data(), 0));
    }
}

void BM_HeightEstimate_Reference(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Node> pool = bench_tree(n, 2);
    std::vector<float> buffer(static_cast<size_t>(n - 1));
    for (auto _ : state) {
        root_subtree(&pool[0], nullptr);
        benchmark::DoNotOptimize(reference::time_scale_factor(pool.data(), n, buffer.data(), 0));
    }
}

// The fit's objective with the straightforward recursion.
double objective_reference(const gsl_vector* x, void* params) {
    Params* p = static_cast<Params*>(params);
    const float rho = static_cast<float>(gsl_vector_get(x, 0));
    const float theta = static_cast<float>(gsl_vector_get(x, 1));
    std::vector<float> S(static_cast<size_t>(p->n));
    reset_loss_probabilities(p->tree);
    spectrum_reference(p->tree, p->n, rho, S.data());
    const std::vector<float> observed(p->gfs);
    return neg_log_likelihood(observed.data(), S.data(), p->n - 1, theta, rho);
}

// One whole fit; its progress lines go to a null stream.
template <bool kFast>
void BM_Fit(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<Node> pool = bench_tree(n, 3);
    Params params;
    params.n = n;
    params.tree = &pool[0];
    params.gfs = bench_gfs(n, kTheta, kRho, 1500.0f);
    std::FILE* saved = stdout;
    stdout = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        float theta = 0.0f, rho = 0.0f;
        fit_with_objective(&theta, &rho, &params, kFast ? objective_on_tree : objective_reference);
        benchmark::DoNotOptimize(theta + rho);
    }
    std::fclose(stdout);
    stdout = saved;
}

void BM_Fit_Fast(benchmark::State& state) { BM_Fit<true>(state); }
void BM_Fit_Reference(benchmark::State& state) { BM_Fit<false>(state); }

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(50)->Arg(200)->Arg(499)->Unit(benchmark::kMillisecond);
}

// The shared generator for the simulation runs, seeded once.
const bool kRngReady = [] {
    r = gsl_rng_alloc(gsl_rng_mt19937);
    return true;
}();

}  // namespace

BENCHMARK(BM_Spectrum_Fast)->Apply(sizes);
BENCHMARK(BM_Spectrum_Reference)->Apply(sizes);
BENCHMARK(BM_NeutralityRun_Fast)->Apply(sizes);
BENCHMARK(BM_NeutralityRun_Reference)->Apply(sizes);
BENCHMARK(BM_HeightEstimate_Fast)->Apply(sizes);
BENCHMARK(BM_HeightEstimate_Reference)->Apply(sizes);
BENCHMARK(BM_Fit_Fast)->Apply(sizes);
BENCHMARK(BM_Fit_Reference)->Apply(sizes)->Iterations(1);

// bench/kernels_bench.cpp -- the fast kernels side by side with the
// straightforward ones (from the test code), on random coalescent trees of
// 20, 50, 100, 200 and 499 genomes: the spectrum on a tree, one run of the
// neutrality test, the height estimate and one fit.
#include <benchmark/benchmark.h>

#include <vector>

#include <gsl/gsl_rng.h>
#include <gsl/gsl_vector.h>

#include "bench_inputs.h"
#include "estimation/fit.h"
#include "reference/expected_spectrum_reference.h"
#include "reference/heights_reference.h"
#include "reference/tree_conditional_reference.h"
#include "simulation/chisquare.h"
#include "simulation/neutral_simulation.h"
#include "simulation/random.h"
#include "simulation/random_tree.h"
#include "spectrum/tree_conditional.h"
#include "theory/expected_spectrum.h"
#include "tree/heights.h"
#include "tree/tree.h"

namespace {

using namespace tavrigen;

constexpr float kRho = 1.5f;
constexpr float kTheta = 2000.0f;

// The recursion over full arrays on a tree rooted at leaf 0, arrays of its own.
void spectrum_reference(const Tree& tree, int n, float rho, float* out) {
    reference::SpectrumArrays arrays(tree);
    reference::init_spectrum_arrays(&tree[0], n, arrays);
    reference::compute_side_distributions(&tree[0], n, rho, arrays);
    reference::spectrum_from_sides(&tree[0], n, out, rho, arrays);
}

void BM_Spectrum_Fast(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Tree tree = bench_tree(n, 1);
    SpectrumWorkspace ws;
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        tree_spectrum(tree, kRho, ws, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_Spectrum_Reference(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Tree tree = bench_tree(n, 1);
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        spectrum_reference(tree, n, kRho, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

// One run of the neutrality test: a fresh random tree, its spectrum, the
// Poisson counts and the chi-square against the expected spectrum (which
// the fast test takes once before its runs, the straightforward one every run).
// The generator is a Mersenne twister with GSL's default seed.
void BM_NeutralityRun_Fast(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t len = static_cast<size_t>(n);
    Random random(gsl_rng_mt19937, 0);
    NeutralRunWorkspace ws;
    std::vector<float> Y(len), E(len);
    expected_spectrum(E.data(), n, kTheta, kRho, 0.0f);
    for (auto _ : state) {
        random_tree_spectrum(n, kRho, random, ws);
        draw_gene_counts(n, ws.shape.data(), Y.data(), kTheta, kRho, random);
        benchmark::DoNotOptimize(chi_square(Y.data(), E.data(), n));
    }
}

void BM_NeutralityRun_Reference(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t len = static_cast<size_t>(n);
    Random random(gsl_rng_mt19937, 0);
    std::vector<float> S(len), Y(len), E(len);
    for (auto _ : state) {
        Tree tree(n);
        std::vector<Node*> work;
        draw_coalescent_tree(tree, work, random);
        spectrum_reference(tree, n, kRho, S.data());
        draw_gene_counts(n, S.data(), Y.data(), kTheta, kRho, random);
        reference::expected_spectrum(E.data(), n, kTheta, kRho, 0.0f);
        benchmark::DoNotOptimize(chi_square(Y.data(), E.data(), n));
    }
}

void BM_HeightEstimate_Fast(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Tree tree = bench_tree(n, 2);
    std::vector<float> buffer(static_cast<size_t>(n - 1));
    for (auto _ : state) {
        tree.root_at(0);
        benchmark::DoNotOptimize(time_scale_factor(tree.nodes(), n, buffer.data(), 0));
    }
}

void BM_HeightEstimate_Reference(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Tree tree = bench_tree(n, 2);
    std::vector<float> buffer(static_cast<size_t>(n - 1));
    for (auto _ : state) {
        tree.root_at(0);
        benchmark::DoNotOptimize(reference::time_scale_factor(tree.nodes(), n, buffer.data(), 0));
    }
}

// The fit's objective with the straightforward recursion.
double objective_reference(const gsl_vector* x, void* context) {
    const FitData& data = *static_cast<FitContext*>(context)->data;
    const float rho = static_cast<float>(gsl_vector_get(x, 0));
    const float theta = static_cast<float>(gsl_vector_get(x, 1));
    std::vector<float> S(static_cast<size_t>(data.n));
    spectrum_reference(*data.tree, data.n, rho, S.data());
    return neg_log_likelihood(data.gfs.data(), S.data(), likelihood_classes(data), theta, rho);
}

// One whole fit.
template <bool kFast>
void BM_Fit(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Tree tree = bench_tree(n, 3);
    FitData data;
    data.n = n;
    data.tree = &tree;
    data.gfs = bench_gfs(n, kTheta, kRho, 1500.0f);
    for (auto _ : state) {
        const FitResult fit = fit_with_objective(data, kFast ? objective_on_tree : objective_reference);
        benchmark::DoNotOptimize(fit.theta + fit.rho);
    }
}

void BM_Fit_Fast(benchmark::State& state) { BM_Fit<true>(state); }
void BM_Fit_Reference(benchmark::State& state) { BM_Fit<false>(state); }

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(20)->Arg(50)->Arg(100)->Arg(200)->Arg(499)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_Spectrum_Fast)->Apply(sizes);
BENCHMARK(BM_Spectrum_Reference)->Apply(sizes);
BENCHMARK(BM_NeutralityRun_Fast)->Apply(sizes);
BENCHMARK(BM_NeutralityRun_Reference)->Apply(sizes);
BENCHMARK(BM_HeightEstimate_Fast)->Apply(sizes);
BENCHMARK(BM_HeightEstimate_Reference)->Apply(sizes);
BENCHMARK(BM_Fit_Fast)->Apply(sizes);
BENCHMARK(BM_Fit_Reference)->Apply(sizes)->Iterations(1);

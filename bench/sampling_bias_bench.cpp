// bench/sampling_bias_bench.cpp -- the spectrum under sampling bias for 22, 93
// and 1000 genomes: the accurate route (loss chain, spectrum in logarithms)
// beside the float one of extension_survival/extension_loss/biased_spectrum.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "theory/expected_spectrum.h"
#include "theory/extension_loss.h"
#include "theory/sampling_bias.h"

namespace {

// Times two routes from a neutral spectrum to one under sampling bias. The accurate route is
// measured three ways: the loss alone, the spectrum from a loss already computed, and both through
// a single call. The float route chains three functions through plain arrays. The neutral spectrum
// is computed ahead of the timed loops, with a core of 0, so its cost is in none of the figures.
constexpr float kTheta = 2000.0f;
constexpr float kRho = 2.0f;
constexpr uint64_t kPopulation = 10000;

void BM_ExtensionLoss(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        tavrigen::ExtensionLoss loss = tavrigen::extension_loss(n, kRho, kPopulation);
        // Keeps the result observable, so the compiler cannot drop the call being timed.
        benchmark::DoNotOptimize(loss.log_lost.data());
    }
}

// The chain alone, its weights divided four at a time in AVX (1) or two at a time in SSE2 (0),
// at the fit's n = 499 and above: the same bits either way.
void BM_ExtensionChain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const bool wide = state.range(1) != 0;
    for (auto _ : state) {
        tavrigen::ExtensionChain chain = tavrigen::extension_chain(n, kRho, kPopulation, wide);
        benchmark::DoNotOptimize(chain.lost.data());
    }
}

// The spectrum from probabilities at hand: the quadratic part alone.
void BM_BiasedSpectrumFromLoss(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> gfs(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    tavrigen::expected_spectrum(gfs.data(), n, kTheta, kRho, 0.0f);
    // Stays outside the loop; inside, this would measure the same work as
    // BM_BiasedSpectrum_Accurate.
    const tavrigen::ExtensionLoss loss = tavrigen::extension_loss(n, kRho, kPopulation);
    for (auto _ : state) {
        tavrigen::extension_biased_spectrum(n, gfs.data(), kTheta, kRho, 0.0f, loss, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_BiasedSpectrum_Accurate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    std::vector<float> gfs(static_cast<size_t>(n)), out(static_cast<size_t>(n));
    tavrigen::expected_spectrum(gfs.data(), n, kTheta, kRho, 0.0f);
    for (auto _ : state) {
        // This overload takes the population size instead of a ready loss, so the cost of
        // obtaining the loss falls inside the timing.
        tavrigen::extension_biased_spectrum(n, gfs.data(), kTheta, kRho, 0.0f, kPopulation, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

void BM_BiasedSpectrum_Float(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const size_t size = static_cast<size_t>(n);
    std::vector<float> gfs(size), notlost(size), lost(size), out(size);
    tavrigen::expected_spectrum(gfs.data(), n, kTheta, kRho, 0.0f);
    for (auto _ : state) {
        // The order matters: survival fills notlost, the loss is derived from it, and
        // biased_spectrum reads both.
        tavrigen::extension_survival(n, notlost.data(), kRho, kPopulation);
        tavrigen::extension_loss(n, lost.data(), notlost.data());
        tavrigen::biased_spectrum(n, out.data(), gfs.data(), lost.data(), notlost.data(), kTheta, kRho, 0.0f);
        benchmark::DoNotOptimize(out.data());
    }
}

// Gives the benchmarks the same three genome counts, so their rows compare directly.
void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(22)->Arg(93)->Arg(1000)->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_ExtensionLoss)->Apply(sizes);
BENCHMARK(BM_ExtensionChain)->ArgsProduct({{93, 499, 1000}, {0, 1}})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BiasedSpectrumFromLoss)->Apply(sizes);
BENCHMARK(BM_BiasedSpectrum_Accurate)->Apply(sizes);
BENCHMARK(BM_BiasedSpectrum_Float)->Apply(sizes);

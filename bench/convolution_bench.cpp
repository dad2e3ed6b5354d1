// bench/convolution_bench.cpp -- the convolution of two distributions: the plain
// loop (from the test code) against the vector kernel on each instruction set,
// balanced (n1 = n2) and unbalanced, and the spectrum recursion that spends
// most of its time there, on random coalescent trees of 1000 and 10000 genomes.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "bench_inputs.h"
#include "reference/convolution_reference.h"
#include "spectrum/convolution.h"
#include "spectrum/tree_conditional.h"
#include "tree/tree.h"

namespace {

using tavrigen::ConvolutionIsa;

// Distributions of copies like the recursion's: nonnegative, decaying.
std::vector<float> bench_distribution(int n, unsigned long seed) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    std::vector<float> v(static_cast<size_t>(n));
    float scale = 1.0f / static_cast<float>(n);
    for (float& x : v) {
        x = u(gen) * scale;
        scale *= 0.999f;
    }
    return v;
}

// Arguments: total size n1 + n2 and the share of it in side1, in tenths.
template <int kIsa>
void BM_Convolution(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0));
    const int n1 = static_cast<int>(state.range(0) * state.range(1) / 10);
    const int n2 = size - n1;
    const std::vector<float> side1 = bench_distribution(n1, 1);
    const std::vector<float> side2 = bench_distribution(n2, 2);
    std::vector<float> out(static_cast<size_t>(size));
    const ConvolutionIsa isa = static_cast<ConvolutionIsa>(kIsa);
    if (kIsa >= 0 && !tavrigen::convolution_isa_supported(isa)) {
        state.SkipWithError("this processor lacks the instruction set");
        return;
    }
    for (auto _ : state) {
        if (kIsa < 0)
            reference::convolve_distributions(side1.data(), n1, side2.data(), n2, size, out.data());
        else
            tavrigen::convolve_distributions_on(isa, side1.data(), n1, side2.data(), n2, size, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // Products formed per second: n1 * n2 when every output is kept.
    state.counters["terms"] = benchmark::Counter(
        static_cast<double>(n1) * static_cast<double>(n2) * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_Convolution_Plain(benchmark::State& state) { BM_Convolution<-1>(state); }
void BM_Convolution_Scalar(benchmark::State& state) {
    BM_Convolution<static_cast<int>(ConvolutionIsa::scalar)>(state);
}
void BM_Convolution_Sse2(benchmark::State& state) {
    BM_Convolution<static_cast<int>(ConvolutionIsa::sse2)>(state);
}
void BM_Convolution_Avx2(benchmark::State& state) {
    BM_Convolution<static_cast<int>(ConvolutionIsa::avx2)>(state);
}

void shapes(benchmark::internal::Benchmark* b) {
    for (int size : {100, 1000, 10000, 50000}) {
        for (int tenths : {5, 1, 9}) b->Args({size, tenths});
    }
    b->Unit(benchmark::kMicrosecond);
}

// The recursion as the callers run it, with the best kernel.
void BM_SpectrumRecursion(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const tavrigen::Tree tree = bench_tree(n, 4);
    tavrigen::SpectrumWorkspace ws;
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        tavrigen::tree_spectrum(tree, 1.5f, ws, out.data());
        benchmark::DoNotOptimize(out.data());
    }
}

}  // namespace

BENCHMARK(BM_Convolution_Plain)->Apply(shapes);
BENCHMARK(BM_Convolution_Scalar)->Apply(shapes);
BENCHMARK(BM_Convolution_Sse2)->Apply(shapes);
BENCHMARK(BM_Convolution_Avx2)->Apply(shapes);
BENCHMARK(BM_SpectrumRecursion)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

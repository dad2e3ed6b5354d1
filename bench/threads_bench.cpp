// bench/threads_bench.cpp -- the calculations a large run shares out with -j, on one thread and
// on every core side by side: the float spectrum given the tree (the fit's ~228 evaluations),
// the long double one (the wider search's), and the pair term, on random coalescent trees of
// 2000 to 60000 genomes. Each thread count is its own benchmark, so one run lists the ratios.
#include <benchmark/benchmark.h>

#include <thread>
#include <vector>

#include "bench_inputs.h"
#include "parallel/thread_pool.h"
#include "spectrum/extended_spectrum.h"
#include "spectrum/pair_difference.h"
#include "spectrum/tree_conditional.h"
#include "tree/tree.h"

namespace {

using namespace tavrigen;

// Arguments (n, threads): threads 0 for every core the machine reports.
int thread_count(const benchmark::State& state) {
    const int t = static_cast<int>(state.range(1));
    return t > 0 ? t : static_cast<int>(std::thread::hardware_concurrency());
}

void BM_FloatSpectrumOnThreads(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Tree tree = bench_tree(n, 1);
    ThreadPool pool;
    SpectrumWorkspace ws;
    ws.threads = {&pool, thread_count(state)};
    std::vector<float> out(static_cast<size_t>(n));
    for (auto _ : state) {
        tree_spectrum(tree, 1.5f, ws, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["threads"] = thread_count(state);
}

void BM_LongDoubleSpectrumOnThreads(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Tree tree = bench_tree(n, 1);
    ThreadPool pool;
    std::vector<long double> out;
    for (auto _ : state) {
        tree_spectrum_extended(tree, 1.5L, &out, {&pool, thread_count(state)});
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["threads"] = thread_count(state);
}

void BM_PairTermOnThreads(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Tree tree = bench_tree(n, 1);
    ThreadPool pool;
    for (auto _ : state)
        benchmark::DoNotOptimize(pair_difference_on_tree(tree, 2000.0f, 1.5f, {&pool, thread_count(state)}));
    state.counters["threads"] = thread_count(state);
}

void sizes(benchmark::internal::Benchmark* b) {
    for (int n : {2000, 10000, 30000, 60000})
        for (int threads : {1, 0}) b->Args({n, threads});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_FloatSpectrumOnThreads)->Apply(sizes);
BENCHMARK(BM_LongDoubleSpectrumOnThreads)->Apply(sizes);
BENCHMARK(BM_PairTermOnThreads)->Apply(sizes);

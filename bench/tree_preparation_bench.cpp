// bench/tree_preparation_bench.cpp -- the walks of the height estimate on coalescent trees and
// caterpillars of 1000 to 100000 genomes: the nearest leaf of every inner node in two passes
// beside one rooting per leaf, the largest leaf depth in one pass beside leaf by leaf, and the
// whole preparation of a tree as read (what -n does before the fit).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench_inputs.h"
#include "reference/heights_reference.h"
#include "tree/heights.h"
#include "tree/leaf_distances.h"
#include "tree/newick.h"
#include "tree/preparation.h"
#include "tree/tree.h"

namespace {

using namespace tavrigen;

// The tree as read from text: rooted at its built root.
Tree read_tree(const std::string& text, int n) {
    Tree tree(n);
    NewickReader reader;
    parse_newick(reader, text, 2 * n - 1, tree.nodes(), nullptr);
    return tree;
}

// A caterpillar of n leaves with coalescent times: leaf 0 and 1 join first, each later leaf
// joins everything before it, waiting 2/(k(k-1)) for k lineages left.
std::string caterpillar_newick(int n) {
    std::string text(static_cast<size_t>(n - 1), '(');
    text += "0";
    double below = 0.0;
    double now = 0.0;
    char buf[96];
    for (int i = 1; i < n; ++i) {
        const double k = static_cast<double>(n - i + 1);
        now += 2.0 / (k * (k - 1.0));
        std::snprintf(buf, sizeof buf, ":%.9f,%d:%.9f)", now - below, i, now);
        text += buf;
        below = now;
    }
    return text + ";";
}

// Kind 0: coalescent tree; kind 1: caterpillar. Unrooted and rooted at leaf 0.
Tree prepared_shape(int n, int kind) {
    Tree tree = kind == 0 ? read_tree(bench_newick(n, 11), n) : read_tree(caterpillar_newick(n), n);
    tree.unroot();
    tree.root_at(0);
    return tree;
}

void BM_NearestLeaf_TwoPasses(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Tree tree = prepared_shape(n, static_cast<int>(state.range(1)));
    std::vector<float> nearest;
    for (auto _ : state) {
        LeafDistances flat(tree);
        benchmark::DoNotOptimize(flat.nearest_leaf_distances(1000.0f, &nearest));
    }
}

void BM_NearestLeaf_RootingPerLeaf(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const Tree tree = prepared_shape(n, static_cast<int>(state.range(1)));
    for (auto _ : state) {
        LeafDistances flat(tree);
        flat.track_minimum(1000.0f);
        for (int i = 0; i < n; i += LeafDistances::kLanes)
            flat.root_at_leaves(i, n - i < LeafDistances::kLanes ? n - i : LeafDistances::kLanes);
        benchmark::DoNotOptimize(flat.minimum(n));
    }
}

void BM_LargestLeafDepth_OnePass(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Tree tree = prepared_shape(n, static_cast<int>(state.range(1)));
    tree.root_at(n - 1);
    for (auto _ : state) benchmark::DoNotOptimize(max_leaf_depth(tree.nodes(), n));
}

void BM_LargestLeafDepth_LeafByLeaf(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Tree tree = prepared_shape(n, static_cast<int>(state.range(1)));
    tree.root_at(n - 1);
    for (auto _ : state) benchmark::DoNotOptimize(reference::max_leaf_depth(tree.nodes(), n));
}

void BM_PrepareTree(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::string text = state.range(1) == 0 ? bench_newick(n, 11) : caterpillar_newick(n);
    for (auto _ : state) {
        state.PauseTiming();
        Tree tree = read_tree(text, n);
        state.ResumeTiming();
        benchmark::DoNotOptimize(prepare_tree(tree, true).time_factor);
    }
}

// (n, kind): coalescent trees, then caterpillars. The leaf-by-leaf walks of a caterpillar
// cost n^2/2 steps: they stop at 20000.
void shapes(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 100000}) b->Args({n, 0});
    for (int n : {1000, 10000, 100000}) b->Args({n, 1});
    b->Unit(benchmark::kMillisecond);
}

void shapes_slow(benchmark::internal::Benchmark* b) {
    for (int n : {1000, 10000, 100000}) b->Args({n, 0});
    for (int n : {1000, 10000, 20000}) b->Args({n, 1});
    b->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(BM_NearestLeaf_TwoPasses)->Apply(shapes);
BENCHMARK(BM_NearestLeaf_RootingPerLeaf)->Apply(shapes_slow);
BENCHMARK(BM_LargestLeafDepth_OnePass)->Apply(shapes);
BENCHMARK(BM_LargestLeafDepth_LeafByLeaf)->Apply(shapes_slow);
BENCHMARK(BM_PrepareTree)->Apply(shapes);

// bench/sha256_bench.cpp -- the SHA-256 digest of 8 MB: the plain compression against the one
// chosen for this processor, whole and in pieces the size of one simulated run's lines.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "io/sha256.h"

namespace {

using namespace tavrigen;

constexpr size_t kBytes = size_t{8} << 20;
// About what one run at n = 100 adds to the simulation files (7 MB per 10000 runs).
constexpr size_t kRunPiece = 700;

std::string bench_bytes() {
    std::string bytes(kBytes, '\0');
    uint64_t x = 0x9e3779b97f4a7c15u;
    for (char& c : bytes) {
        x = x * 6364136223846793005u + 1442695040888963407u;
        c = static_cast<char>(x >> 56);
    }
    return bytes;
}

void BM_Sha256_Plain(benchmark::State& state) {
    const std::string bytes = bench_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(detail::sha256_plain_hex(bytes.data(), bytes.size()));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

// The compression Sha256 chose here; the label says which.
void BM_Sha256_Dispatched(benchmark::State& state) {
    state.SetLabel(detail::sha256_uses_sha_instructions() ? "SHA instructions" : "plain");
    const std::string bytes = bench_bytes();
    for (auto _ : state) benchmark::DoNotOptimize(sha256_hex(bytes));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

void BM_Sha256_DispatchedInRunPieces(benchmark::State& state) {
    state.SetLabel(detail::sha256_uses_sha_instructions() ? "SHA instructions" : "plain");
    const std::string bytes = bench_bytes();
    for (auto _ : state) {
        Sha256 digest;
        for (size_t i = 0; i < kBytes; i += kRunPiece)
            digest.update(bytes.data() + i, i + kRunPiece < kBytes ? kRunPiece : kBytes - i);
        benchmark::DoNotOptimize(digest.hex_digest());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kBytes));
}

}  // namespace

BENCHMARK(BM_Sha256_Plain)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_Dispatched)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256_DispatchedInRunPieces)->Unit(benchmark::kMillisecond);

// bench/whole_run_bench.cpp -- whole runs of the program on random
// coalescent trees: the default analysis at 499 genomes, and 1000 simulation
// runs at 5000 and 20000 genomes, each with its peak resident memory.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_inputs.h"

namespace {

// Runs the binary in dir with the given options, output to /dev/null.
// Returns the child's peak resident memory in MiB, or -1 on failure.
double run_binary(const std::string& dir, int n, const std::vector<std::string>& options) {
    std::vector<std::string> args = {TAVRIGEN_BINARY, "tree.nwk", "gfs.txt", std::to_string(n)};
    args.insert(args.end(), options.begin(), options.end());
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.c_str()) != 0) _exit(127);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage {};
    if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void BM_WholeRun(benchmark::State& state, int n, std::vector<std::string> options) {
    char dir_template[] = "/tmp/tavrigen-bench-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    mkdir((dir + "/sims").c_str(), 0755);
    write_bench_inputs(dir, n, 11);
    double peak = 0.0;
    for (auto _ : state) {
        peak = run_binary(dir, n, options);
        if (peak < 0) state.SkipWithError("the run failed");
    }
    state.counters["peak_rss_MiB"] = peak;
    const std::string cleanup = "rm -rf '" + dir + "'";
    if (std::system(cleanup.c_str()) != 0) state.SkipWithError("cannot remove the working directory");
}

}  // namespace

BENCHMARK_CAPTURE(BM_WholeRun, default_n499, 499, std::vector<std::string>{})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_WholeRun, q1000_n5000, 5000, std::vector<std::string>{"-q", "1000"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK_CAPTURE(BM_WholeRun, q1000_n20000, 20000, std::vector<std::string>{"-q", "1000"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);

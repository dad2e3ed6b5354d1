#!/bin/sh
# scripts/test.sh -- installs what is missing, then builds and runs every test: in build/ (the
# default build, GCC), in build-sanitize/ (AddressSanitizer and UndefinedBehaviorSanitizer) and
# in build-clang/ (clang), the fuzz targets' replays in build-fuzz/; checks the code layout.
# Exits non-zero if any step fails.
set -e
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# The workflow packages too, so that the workflow tests (local and on a one-node SLURM cluster)
# run, and clang's fuzzing runtime for the fuzz targets.
sh scripts/install-deps.sh --workflow --fuzz

failed=0

# The layout of every C++ file, as .clang-format sets it.
if ! git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror 2>/dev/null; then
    echo "test.sh: some files are not laid out as .clang-format says (run clang-format -i on them)" >&2
    failed=1
fi

# The benchmarks are built too (not run), so that they keep compiling.
cmake -S . -B build -DTAVRIGEN_BENCH=ON -DTAVRIGEN_PYTHON=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" -E 'workflow\.slurm' || failed=1
# The workflow on a one-node SLURM cluster (root only; it skips and says why elsewhere) runs on
# its own, once, in the default build: it tests the workflow and the cluster, not the compiler's
# code, and its daemons start and poll on timers that a loaded machine can make miss once.
ctest --test-dir build --output-on-failure -R 'workflow\.slurm' --repeat until-pass:2 || failed=1

# Run in the default build only: the cluster test (above), and the end-to-end cases whose
# expected output holds not-a-numbers of either sign: the sign of a NaN that arithmetic on NaNs
# makes follows the order of the operands the compiler chose, and the instrumented build and
# clang choose otherwise.
default_build_only="$(paste -sd'|' tests/nan_sign_cases.txt)|workflow\.slurm"

cmake -S . -B build-sanitize -DTAVRIGEN_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -E "$default_build_only" || failed=1

CXX=clang++ cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-clang -j "$jobs"
ctest --test-dir build-clang --output-on-failure -j"$jobs" -E "$default_build_only" || failed=1

# The fuzz targets keep compiling against the library, and replay their seeds and reproducers.
cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTAVRIGEN_FUZZ=ON
cmake --build build-fuzz -j "$jobs" --target newick_fuzz gfs_fuzz options_fuzz prep_table_fuzz prep_newick_fuzz
ctest --test-dir build-fuzz --output-on-failure -j"$jobs" -R 'fuzz\.' || failed=1

if [ "$failed" != 0 ]; then
    echo "test.sh: some tests failed" >&2
    exit 1
fi
echo "test.sh: all tests passed (build/, build-sanitize/, build-clang/ and the fuzz replays in build-fuzz/)"

#!/bin/sh
# scripts/test.sh -- installs what is missing, then builds and runs every test twice: in build/
# (the default build) and in build-sanitize/ (AddressSanitizer and UndefinedBehaviorSanitizer).
# Exits non-zero if any step fails.
set -e
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)

# The workflow packages too, so that the workflow tests (local and on a one-node SLURM cluster) run.
sh scripts/install-deps.sh --workflow

# The benchmarks are built too (not run), so that they keep compiling.
cmake -S . -B build -DTAVRIGEN_BENCH=ON
cmake --build build -j "$jobs"
failed=0
ctest --test-dir build --output-on-failure -j"$jobs" || failed=1

cmake -S . -B build-sanitize -DTAVRIGEN_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-sanitize --output-on-failure -j"$jobs" || failed=1

if [ "$failed" != 0 ]; then
    echo "test.sh: some tests failed" >&2
    exit 1
fi
echo "test.sh: all tests passed (build/ and build-sanitize/)"

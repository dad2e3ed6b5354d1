#!/bin/sh
# scripts/test.sh -- installs what is missing, then builds and runs every test: in build/ (the
# default build, GCC), in build-sanitize/ (AddressSanitizer and UndefinedBehaviorSanitizer) and
# in build-clang/ (clang), the fuzz targets' replays in build-fuzz/; checks the code layout and
# runs clang-tidy with the checks of .clang-tidy; checks that the tests left nothing behind in
# the source tree. Works in a git checkout and in an unpacked source tarball alike. Exits
# non-zero if any step fails; says which tests were skipped, and why, when some were.
set -e
cd "$(dirname "$0")/.."
jobs=$(nproc 2>/dev/null || echo 2)
logs=$(mktemp -d "${TMPDIR:-/tmp}/tavrigen-test.XXXXXX")
trap 'rm -rf "$logs"' EXIT

# The workflow test on a one-node SLURM cluster runs only as root on a machine with a cgroup file
# system (slurmd needs one); only then are the cluster's packages installed.
cluster_reason=""
if [ "$(id -u)" -ne 0 ]; then
    cluster_reason="the local SLURM cluster needs root"
elif ! grep -q " /sys/fs/cgroup " /proc/mounts 2>/dev/null; then
    cluster_reason="no cgroup file system is mounted at /sys/fs/cgroup, which slurmd needs"
fi
if [ -z "$cluster_reason" ]; then
    sh scripts/install-deps.sh --tests --workflow --cluster
else
    sh scripts/install-deps.sh --tests --workflow
fi

failed=0

# The source files: git's list in a checkout, else every C++ file outside the build trees (an
# unpacked tarball has no .git).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    sources() { git ls-files '*.cpp' '*.h'; }
    source_list="git ls-files"
else
    sources() { find . -path './build*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -type f -print | sed 's|^\./||' | sort; }
    source_list="no git checkout: every .cpp and .h outside build*/"
fi
sources >"$logs/sources"
[ -s "$logs/sources" ] || {
    echo "test.sh: no C++ source found ($source_list)" >&2
    exit 1
}

# What the tree holds before the tests (build trees aside), to find what they leave behind.
snapshot() { find . -path './build*' -prune -o -path './.git' -prune -o -print | sort; }
snapshot >"$logs/before"

# The layout of every C++ file, as .clang-format sets it: the files that differ are named.
: >"$logs/layout"
while read -r f; do
    clang-format --dry-run -Werror "$f" >/dev/null 2>&1 || echo "$f" >>"$logs/layout"
done <"$logs/sources"
if [ -s "$logs/layout" ]; then
    echo "test.sh: these files are not laid out as .clang-format says (run clang-format -i on them):" >&2
    sed 's/^/    /' "$logs/layout" >&2
    failed=1
else
    echo "test.sh: layout checked: $(wc -l <"$logs/sources") files ($source_list)"
fi

# ctest_run LOG ARGS...: ctest, its output also kept in LOG for the list of skipped tests.
ctest_run() {
    log=$1
    shift
    status=0
    ctest "$@" >"$log" 2>&1 || status=$?
    cat "$log"
    return "$status"
}

# The benchmarks are built too (not run), so that they keep compiling.
cmake -S . -B build -DTAVRIGEN_TESTS=ON -DTAVRIGEN_BENCH=ON -DTAVRIGEN_PYTHON=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
cmake --build build -j "$jobs"
ctest_run "$logs/ctest-build" --test-dir build --output-on-failure -j"$jobs" -E 'workflow\.slurm' || failed=1
# The workflow on a one-node SLURM cluster (root only; it skips and says why elsewhere) runs on
# its own, once, in the default build: it tests the workflow and the cluster, not the compiler's
# code, and its daemons start and poll on timers that a loaded machine can make miss once.
ctest_run "$logs/ctest-slurm" --test-dir build --output-on-failure -R 'workflow\.slurm' --repeat until-pass:2 || failed=1

# clang-tidy with the checks of .clang-tidy, on the library's and the programs' sources. The
# build's warnings come along as errors; clang's -Wconversion also warns of sign changes, which
# GCC's (the build's judge) leaves out for C++.
# shellcheck disable=SC2046  # one word per file
tidy_status=0
run-clang-tidy -p build -j "$jobs" -quiet -extra-arg=-Wno-sign-conversion \
    $(grep '\.cpp$' "$logs/sources" | grep -v '^tests/\|^bench/') >"$logs/tidy.raw" 2>&1 || tidy_status=$?
# Without its colours, which it adds whatever the output is.
sed 's/\x1b\[[0-9;]*m//g' "$logs/tidy.raw" >"$logs/tidy"
if [ "$tidy_status" -ne 0 ] || grep -q ': \(warning\|error\): ' "$logs/tidy"; then
    echo "test.sh: clang-tidy found what .clang-tidy's checks forbid:" >&2
    grep ': \(warning\|error\): ' "$logs/tidy" >&2 || tail -n 20 "$logs/tidy" >&2
    failed=1
else
    echo "test.sh: clang-tidy: no finding"
fi

# Run in the default build only: the cluster test (above), and the end-to-end cases whose
# expected output holds not-a-numbers of either sign: the sign of a NaN that arithmetic on NaNs
# makes follows the order of the operands the compiler chose, and the instrumented build and
# clang choose otherwise.
default_build_only="$(paste -sd'|' tests/nan_sign_cases.txt)|workflow\.slurm"

cmake -S . -B build-sanitize -DTAVRIGEN_TESTS=ON -DTAVRIGEN_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest_run "$logs/ctest-sanitize" --test-dir build-sanitize --output-on-failure -j"$jobs" -E "$default_build_only" ||
    failed=1

CXX=clang++ cmake -S . -B build-clang -DTAVRIGEN_TESTS=ON -DCMAKE_CXX_COMPILER=clang++
cmake --build build-clang -j "$jobs"
ctest_run "$logs/ctest-clang" --test-dir build-clang --output-on-failure -j"$jobs" -E "$default_build_only" || failed=1

# The fuzz targets keep compiling against the library, and replay their seeds and reproducers.
cmake -S . -B build-fuzz -DTAVRIGEN_TESTS=ON -DCMAKE_CXX_COMPILER=clang++ -DTAVRIGEN_FUZZ=ON
cmake --build build-fuzz -j "$jobs" --target newick_fuzz gfs_fuzz options_fuzz prep_table_fuzz prep_newick_fuzz
ctest_run "$logs/ctest-fuzz" --test-dir build-fuzz --output-on-failure -j"$jobs" -R 'fuzz\.' || failed=1

# The tests leave nothing in the source tree: every file they write goes to a build tree or a
# temporary directory.
snapshot >"$logs/after"
if ! cmp -s "$logs/before" "$logs/after"; then
    echo "test.sh: the tests left files in the source tree:" >&2
    comm -13 "$logs/before" "$logs/after" | sed 's/^/    /' >&2
    failed=1
fi

# Skipped tests are no passed tests: name them, with the reason each gave.
for log in "$logs"/ctest-*; do
    build=${log##*/ctest-}
    grep -E '^ *[0-9]+/[0-9]+ Test +#[0-9]+: .*\*\*\*Skipped' "$log" |
        sed -E "s/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+).*/\1 ($build)/"
done | sort -u >"$logs/skipped"
if [ -s "$logs/skipped" ] && grep -q '^workflow\.slurm ' "$logs/skipped"; then
    why=$(grep -h -m 1 '^skipped: ' "$logs/ctest-slurm" | sed 's/^skipped: //')
    [ -n "$why" ] || why=$cluster_reason
    sed -i "s|^workflow\.slurm (\(.*\))$|workflow.slurm (\1): $why|" "$logs/skipped"
fi

if [ "$failed" != 0 ]; then
    echo "test.sh: some tests failed" >&2
    exit 1
fi
if [ -s "$logs/skipped" ]; then
    echo "test.sh: every test that ran passed, but these were skipped:"
    sed 's/^/    /' "$logs/skipped"
    exit 0
fi
echo "test.sh: all tests passed (build/, build-sanitize/, build-clang/ and the fuzz replays in build-fuzz/)"

#!/bin/sh
# bench/whole_runs.sh -- whole runs of tavrigen timed side by side: a build before a change
# against the current one, and the current one on one thread (-j 1) against all cores (-j 0);
# with the peak resident memory of each run.
#
# Usage: bench/whole_runs.sh OLD_TAVRIGEN NEW_TAVRIGEN [WORK_DIR]
#
# TAVRIGEN_BENCH_SMALL=1 times only the default runs at n = 20, 50 and 100 (for an OLD build whose
# larger runs take hours, such as the straightforward one); TAVRIGEN_BENCH_REPEAT=K keeps the
# fastest of K runs of each (default 1); TAVRIGEN_BENCH_LARGE=1 adds n = 100000 and caterpillars;
# TAVRIGEN_BENCH_GIVEN_TREE=1 times only the tests given the tree (-G 999 and -k 2 at n = 2000 on one
# thread and on all cores, -G 99 -k 2 at n = 100 on 1 and 15 threads).
#
# Prints one line per run: the case, the options, the binary, the wall time and user time in
# seconds and the peak memory in MiB (GNU time). Before timing it checks that the two builds
# write the same output and files without the new options. Build the old one from the commit
# before the change, e.g.
#   git worktree add --detach /tmp/base BASE && cmake -S /tmp/base -B /tmp/base/build \
#       -DTAVRIGEN_TESTS=OFF && cmake --build /tmp/base/build --target tavrigen
set -u
old=$1
new=$2
work=${3:-/tmp/tavrigen-whole-runs}
here=$(cd "$(dirname "$0")" && pwd)
export GSL_RNG_TYPE=mt19937 GSL_RNG_SEED=5 LC_ALL=C
mkdir -p "$work"

inputs() {  # inputs NAME N [caterpillar]
    [ -s "$work/$1/gfs.txt" ] || python3 "$here/make_whole_run_inputs.py" "$2" "$work/$1" ${3:-}
}

timed() {  # timed CASE N BINARY LABEL OPTIONS...
    case=$1
    n=$2
    bin=$3
    label=$4
    shift 4
    dir=$work/$case
    best=""
    k=0
    while [ "$k" -lt "${TAVRIGEN_BENCH_REPEAT:-1}" ]; do
        rm -rf "$dir/sims" && mkdir "$dir/sims"
        (cd "$dir" && /usr/bin/time -f "%e %U %M" -o "$work/time.txt" "$bin" tree.nwk gfs.txt "$n" "$@" \
            >"$work/$case.$label.out" 2>/dev/null)
        if [ -z "$best" ] || [ "$(echo "$(cut -d ' ' -f 1 "$work/time.txt") < $(echo "$best" | cut -d ' ' -f 1)" | bc)" = 1 ]; then
            best=$(cat "$work/time.txt")
        fi
        k=$((k + 1))
    done
    set -- $best
    printf '%-12s %-22s %-8s wall %7.2f s  user %7.2f s  peak %7.1f MiB\n' "$case" "$opts" "$label" "$1" "$2" \
        "$(echo "$3 / 1024" | bc -l)"
}

run_case() {  # run_case CASE N OPTIONS...
    case=$1
    n=$2
    shift 2
    opts="$*"
    timed "$case" "$n" "$old" old "$@"
    cp -r "$work/$case/sims" "$work/$case.old.sims"
    timed "$case" "$n" "$new" new "$@"
    cmp -s "$work/$case.old.out" "$work/$case.new.out" && diff -r -q "$work/$case.old.sims" "$work/$case/sims" >/dev/null ||
        echo "  DIFFERENT OUTPUT for $case"
    rm -rf "$work/$case.old.sims"
    opts="$* -j 1"
    timed "$case" "$n" "$new" new "$@" -j 1
    opts="$* -j 0"
    timed "$case" "$n" "$new" new "$@" -j 0
}

echo "$(nproc) cores; load $(cut -d ' ' -f 1-3 /proc/loadavg)"
inputs n20 20
inputs n50 50
inputs n100 100
if [ "${TAVRIGEN_BENCH_GIVEN_TREE:-0}" = 1 ]; then
    # The tests given the tree (-G, -k 2): their results may differ from the old build's in the last
    # digits, so they are timed, not compared; the old build only where it ends within seconds.
    inputs n2000 2000
    opts="-n"
    timed n2000 2000 "$new" new -n
    for o in "-G 999" "-k 2"; do
        for j in 1 0; do
            opts="-n $o -j $j"
            timed n2000 2000 "$new" new -n $o -j $j
        done
    done
    opts="-n -G 99 -k 2"
    timed n100 100 "$old" old -n -G 99 -k 2
    for j in 1 15; do
        opts="-n -G 99 -k 2 -j $j"
        timed n100 100 "$new" new -n -G 99 -k 2 -j $j
    done
    exit 0
fi
if [ "${TAVRIGEN_BENCH_SMALL:-0}" = 1 ]; then
    run_case n20 20
    run_case n50 50
    run_case n100 100
    exit 0
fi
inputs n499 499
inputs n10000 10000
inputs n30000 30000
run_case n20 20
run_case n100 100
run_case n499 499
# The fit under sampling bias beside a plain fit: -s -n against -n.
run_case n499 499 -n
run_case n499 499 -s -n
run_case n10000 10000 -q 100
run_case n30000 30000 -q 100
if [ "${TAVRIGEN_BENCH_LARGE:-0}" = 1 ]; then
    inputs n100000 100000
    inputs caterpillar20000 20000 caterpillar
    inputs caterpillar100000 100000 caterpillar
    opts="-n"
    timed n100000 100000 "$new" new -n
    opts="-q 100 -j 0"
    timed n100000 100000 "$new" new -q 100 -j 0
    opts="-n"
    timed caterpillar20000 20000 "$old" old -n
    timed caterpillar20000 20000 "$new" new -n
    timed caterpillar100000 100000 "$new" new -n
fi

#!/bin/sh
# tests/e2e/threads_and_shards.sh -- the simulation tests with streams of their own per run: the
# files and the p-value are the same for -j 1, -j 3 and -j 15, with and without -s, and for the
# neutrality test split with --runs into parts in any order and joined by tavrigen-combine; parts
# that leave a gap or overlap are refused; the bootstrap's intervals and the tests given the tree
# do not depend on -j.
#
# Usage: threads_and_shards.sh TAVRIGEN TAVRIGEN_COMBINE
set -u
LC_ALL=C
export LC_ALL
bin=$1
combine=$2
case $bin in /*) ;; *) bin=$(pwd)/$bin ;; esac
case $combine in /*) ;; *) combine=$(pwd)/$combine ;; esac
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrigen-threads.XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT
GSL_RNG_TYPE=mt19937
GSL_RNG_SEED=11
export GSL_RNG_TYPE GSL_RNG_SEED

failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# A caterpillar of 14 genomes (the sampling-bias test enumerates subsets up to 12, so 14 takes the
# recursion) and a spectrum of 14 classes.
n=14
awk -v k="$n" 'BEGIN { s = "0:0.3"; for (i = 1; i < k; i++) s = "(" s "," i ":0." i "):0.2"; print s ";" }' >"$tmp/tree.nwk"
awk -v k="$n" 'BEGIN { for (i = 1; i <= k; i++) printf "%d ", 900 / i + (i == k) * 700; print "" }' >"$tmp/gfs.txt"

# run DIR ARGS...: tavrigen in a fresh DIR with sims/.
run() {
    dir=$tmp/$1
    shift
    mkdir -p "$dir/sims"
    cp "$tmp/tree.nwk" "$tmp/gfs.txt" "$dir/"
    (cd "$dir" && "$bin" tree.nwk gfs.txt $n -q 300 "$@" >stdout 2>stderr) || fail "tavrigen $* ended with status $?"
}

# same A B FILES...: the files are byte-identical in the two directories.
same() {
    a=$1
    b=$2
    shift 2
    for f in "$@"; do
        cmp -s "$tmp/$a/$f" "$tmp/$b/$f" || fail "$f differs between $a and $b"
    done
}

files="sims/chis.sim sims/GFS.sim tavrigen_pvalue.txt"
bias_files="sims/chis_samplingbias.sim sims/GFS_samplingbias.sim tavrigen_samplingbias.txt"
for j in 1 3 15; do
    run j$j -j $j
    run s$j -s -j $j
done
for j in 3 15; do
    same j1 j$j $files stdout
    same s1 s$j $files $bias_files stdout
done
[ "$(wc -l <"$tmp/j1/sims/GFS.sim")" = 300 ] || fail "-j 1 wrote $(wc -l <"$tmp/j1/sims/GFS.sim") runs, not 300"
# The bootstrap's replicates on threads: the same intervals as without -j.
run boot0 -n -B 40
run boot3 -n -B 40 -j 3
same boot0 boot3 tavrigen_intervals.txt
# So are the tests given the tree's (-G, -k 2): the same p-values and fits as without -j.
run given0 -n -G 19 -k 2
run given3 -n -G 19 -k 2 -j 3
same given0 given3 stdout

# The shared stream (no -j) draws other numbers: the streams are really in use.
run shared
cmp -s "$tmp/shared/sims/GFS.sim" "$tmp/j1/sims/GFS.sim" && fail "-j 1 draws what the shared stream draws"

# Three parts, made with different thread counts, joined in another order.
for range in 0:120 120:121 121:300; do
    run "part_${range%%:*}" --runs "$range" -j 2
    [ -s "$tmp/part_${range%%:*}/tavrigen_part.txt" ] || fail "--runs $range left no part file"
    [ -e "$tmp/part_${range%%:*}/tavrigen_pvalue.txt" ] && fail "--runs $range wrote a p-value"
done
mkdir -p "$tmp/joined"
(cd "$tmp/joined" && "$combine" ../part_121/tavrigen_part.txt ../part_0/tavrigen_part.txt \
    ../part_120/tavrigen_part.txt >stdout 2>stderr) || fail "tavrigen-combine ended with status $?"
same j1 joined $files

# refused PARTS... : tavrigen-combine refuses the set, names the runs and writes nothing.
refused() {
    what=$1
    shift
    rm -rf "$tmp/bad"
    mkdir -p "$tmp/bad"
    (cd "$tmp/bad" && "$combine" "$@" >stdout 2>stderr) && fail "tavrigen-combine accepted $what"
    grep -q "ERROR: runs .* $what" "$tmp/bad/stderr" || fail "no message naming $what: $(cat "$tmp/bad/stderr")"
    [ -e "$tmp/bad/tavrigen_pvalue.txt" ] && fail "a p-value was written for $what"
}
refused "are in no part" ../part_0/tavrigen_part.txt ../part_121/tavrigen_part.txt
refused "are in no part" ../part_0/tavrigen_part.txt ../part_120/tavrigen_part.txt
refused "are in both" ../part_0/tavrigen_part.txt ../part_0/tavrigen_part.txt ../part_120/tavrigen_part.txt \
    ../part_121/tavrigen_part.txt
# A part cut short is not a part.
head -n 20 "$tmp/part_0/tavrigen_part.txt" >"$tmp/cut.txt"
(cd "$tmp" && "$combine" cut.txt part_120/tavrigen_part.txt part_121/tavrigen_part.txt >/dev/null 2>"$tmp/cut.err") &&
    fail "tavrigen-combine accepted a part cut short"
grep -q "ERROR: cut.txt:20: the part ends without its end line" "$tmp/cut.err" || fail "cut part: $(cat "$tmp/cut.err")"
# A range beyond the runs is refused before anything runs.
mkdir -p "$tmp/beyond/sims"
cp "$tmp/tree.nwk" "$tmp/gfs.txt" "$tmp/beyond/"
(cd "$tmp/beyond" && "$bin" tree.nwk gfs.txt $n -q 300 --runs 200:301 >stdout 2>&1) && fail "--runs 200:301 of 300 ran"
grep -q "ERROR: --runs 200:301 reaches beyond the 300 runs" "$tmp/beyond/stdout" || fail "no message for --runs 200:301"

[ "$failed" = 0 ] && echo "PASS: -j 1, 3, 15 and three joined parts give the same files"
exit $failed

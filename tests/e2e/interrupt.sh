#!/bin/sh
# tests/e2e/interrupt.sh -- interrupts tavrigen during its neutrality test and checks what the
# simulation files hold: whole lines only in sims/GFS.sim (n values each, every line ended),
# whole values only in sims/chis.sim (each with its tab), and as many values as lines.
#
# Usage: interrupt.sh BINARY INT|TERM
#
# The binary runs in the foreground of this script (a background job of a script would start
# with SIGINT ignored); a watcher in the background sends the signal once GFS.sim holds a few
# runs, and SIGKILL if nothing happens for a long time.
set -u
LC_ALL=C
export LC_ALL

if [ $# -ne 2 ]; then
    echo "usage: $0 BINARY INT|TERM" >&2
    exit 2
fi
bin=$1
sig=$2
case $bin in
    /*) ;;
    *) bin=$(pwd)/$bin ;;
esac
case $sig in
    INT) want_status=130 ;;
    TERM) want_status=143 ;;
    *)
        echo "interrupt.sh: the signal must be INT or TERM" >&2
        exit 2
        ;;
esac
n=60
runs_before_signal=5

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrigen-interrupt.XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT
work=$tmp/work
mkdir -p "$work/sims"
# A caterpillar of 60 genomes and a spectrum of 60 classes; the user's parameters skip the fit,
# so the test starts at once.
awk -v k="$n" 'BEGIN { s = "0:1"; for (i = 1; i < k; i++) s = "(" s "," i ":1):1"; print s ";" }' \
    >"$work/tree.nwk"
awk -v k="$n" 'BEGIN { for (i = 1; i <= k; i++) printf "%d ", 1000 / i; print "" }' >"$work/gfs.txt"

GSL_RNG_TYPE=mt19937
GSL_RNG_SEED=0
export GSL_RNG_TYPE GSL_RNG_SEED

watch() {
    i=0
    # 0.1 s steps: up to 300 s for the first runs, however slow the build.
    while [ "$i" -lt 3000 ]; do
        if [ -s "$tmp/pid" ]; then
            pid=$(cat "$tmp/pid")
            kill -0 "$pid" 2>/dev/null || return 0
            lines=$(wc -l <"$work/sims/GFS.sim" 2>/dev/null || echo 0)
            if [ "$lines" -ge "$runs_before_signal" ]; then
                kill -s "$sig" "$pid"
                return 0
            fi
        fi
        sleep 0.1
        i=$((i + 1))
    done
    [ -s "$tmp/pid" ] && kill -s KILL "$(cat "$tmp/pid")" 2>/dev/null
    return 0
}
watch &
watcher=$!

# shellcheck disable=SC2016  # $$ and the positional parameters belong to the inner shell
sh -c 'echo $$ >"$1/pid.tmp" && mv "$1/pid.tmp" "$1/pid" && cd "$1/work" &&
    exec "$2" tree.nwk gfs.txt "$3" -t 1200 -r 1.5 -c 0 -q 100000 -d' \
    sh "$tmp" "$bin" "$n" >"$tmp/stdout" 2>"$tmp/stderr"
status=$?
wait "$watcher"

failed=0
fail() {
    echo "FAIL interrupt by SIG$sig: $1"
    failed=1
}

[ "$status" = "$want_status" ] || fail "exit status $status, expected $want_status (killed by SIG$sig)"
if grep -E -q 'Sanitizer|runtime error|Segmentation' "$tmp/stdout" "$tmp/stderr"; then
    fail "a sanitizer report or a crash"
fi
if grep -q 'p-value' "$tmp/stdout"; then
    fail "a verdict was printed for an interrupted test"
fi
for f in tavrigen_estimatedparameters.txt tavrigen_pvalue.txt; do
    [ -e "$work/$f" ] && fail "$f was written by an interrupted run"
done

counts=$work/sims/GFS.sim
chis=$work/sims/chis.sim
if [ ! -f "$counts" ] || [ ! -f "$chis" ]; then
    fail "a simulation file is missing"
else
    lines=$(wc -l <"$counts")
    [ "$lines" -ge "$runs_before_signal" ] || fail "GFS.sim holds $lines runs, fewer than $runs_before_signal"
    # Every line ended: the file's last byte is a line break.
    [ "$(tail -c 1 "$counts" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last line of GFS.sim is cut"
    bad=$(awk -F '\t' -v n="$n" '
        NF != n { print "line " NR " has " NF " values"; next }
        { for (i = 1; i <= NF; i++) if ($i !~ /^[0-9]+\.[0-9]$/) { print "line " NR ": " $i; next } }
    ' "$counts" | head -n 3)
    [ -z "$bad" ] || fail "GFS.sim: $bad"

    [ "$(wc -l <"$chis")" = 0 ] || fail "chis.sim holds a line break"
    [ "$(tail -c 1 "$chis" | od -An -c | tr -d ' ')" = '\t' ] || fail "the last value of chis.sim is cut"
    values=$(tr '\t' '\n' <"$chis" | grep -c .)
    [ "$values" = "$lines" ] || fail "chis.sim holds $values values, GFS.sim $lines runs"
    badchi=$(tr '\t' '\n' <"$chis" | grep -v -E -x -e '-?[0-9]+\.[0-9]{2}|-?inf|-?nan' | head -n 1)
    [ -z "$badchi" ] || fail "chis.sim holds a value that is not whole: $badchi"
fi

if [ "$failed" = 1 ]; then
    echo "--- stdout ---"
    tail -c 2000 "$tmp/stdout"
    echo "--- stderr ---"
    tail -c 2000 "$tmp/stderr"
    exit 1
fi
echo "PASS interrupt by SIG$sig: $lines whole runs in both files"
exit 0

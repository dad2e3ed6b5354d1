#!/bin/sh
# tests/scripts/local_slurm_refusals.sh -- scripts/local-slurm.sh acts only on a run directory that
# its start made and marked: stop and start refuse any other directory and leave it as it is; stop
# on a marked directory removes what start makes there and keeps what someone else put in it. No
# cluster is started (nor SLURM needed).
#
# Usage: local_slurm_refusals.sh SCRIPT
set -u
script=$1
tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrigen-slurm-test.XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT
failed=0
fail() {
    echo "FAIL: $*"
    failed=1
}

# expect NAME ACTION STATUS TEXT: runs the script's ACTION on $tmp/NAME; the status and a line of
# its output holding TEXT.
expect() {
    TAVRIGEN_SLURM_DIR=$tmp/$1 sh "$script" "$2" >"$tmp/out" 2>&1
    got=$?
    [ "$got" = "$3" ] || fail "$2 on $1: status $got, expected $3: $(cat "$tmp/out")"
    grep -qF -e "$4" "$tmp/out" || fail "$2 on $1: no line holds: $4 ($(cat "$tmp/out"))"
}

# A directory of the user's, and one with a marker that names another directory.
mkdir -p "$tmp/mine/etc" "$tmp/forged"
echo keep >"$tmp/mine/data.txt"
echo /elsewhere >"$tmp/forged/.made-by-local-slurm"
echo keep >"$tmp/forged/data.txt"
for d in mine forged; do
    expect "$d" stop 1 "was not made by scripts/local-slurm.sh start"
    expect "$d" start 1 "exists and was not made by scripts/local-slurm.sh start"
    [ -f "$tmp/$d/data.txt" ] || fail "$d/data.txt was removed"
done
[ -d "$tmp/mine/etc" ] || fail "mine/etc was removed"
# A link to a directory is not a run directory either, even to a marked one.
mkdir "$tmp/marked"
echo "$tmp/link" >"$tmp/marked/.made-by-local-slurm"
ln -s "$tmp/marked" "$tmp/link"
expect link stop 1 "was not made by scripts/local-slurm.sh start"
[ -f "$tmp/marked/.made-by-local-slurm" ] || fail "the linked directory's marker was removed"

# A marked run directory without daemons: what start makes goes, the user's file stays.
mkdir -p "$tmp/run/etc" "$tmp/run/log" "$tmp/run/pid"
echo "$tmp/run" >"$tmp/run/.made-by-local-slurm"
echo 1 >"$tmp/run/pid/slurmd"
echo keep >"$tmp/run/notes.txt"
expect run stop 0 "kept: it holds files that start did not make"
[ -f "$tmp/run/notes.txt" ] || fail "run/notes.txt was removed"
[ -e "$tmp/run/etc" ] && fail "run/etc was left"
rm "$tmp/run/notes.txt"
mkdir "$tmp/run/etc"
echo "$tmp/run" >"$tmp/run/.made-by-local-slurm"
expect run stop 0 "removed"
[ -e "$tmp/run" ] && fail "the empty marked run directory was left"

expect absent stop 0 "not running"
TAVRIGEN_SLURM_DIR=relative/dir sh "$script" start >"$tmp/out" 2>&1 && fail "start took a relative run directory"
grep -qF "must be an absolute path" "$tmp/out" || fail "start on a relative path: $(cat "$tmp/out")"
exit "$failed"

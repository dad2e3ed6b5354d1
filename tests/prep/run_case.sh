#!/bin/sh
# tests/prep/run_case.sh -- runs one end-to-end case of tavrigen-prep in a fresh working directory and
# compares its stdout, stderr, exit status and the files it leaves behind, byte for byte.
#
# Usage: run_case.sh PREP CASEDIR [TAVRIGEN]   (TAVRIGEN_REGEN=1 rewrites CASEDIR/expected instead)
#
# CASEDIR holds (see tests/prep/README.md):
#   args             the arguments, split on blanks and line breaks (no quoting)
#   input/           optional: copied into the working directory before the run
#   expected/stdout, expected/stderr, expected/status
#   expected/listing every entry of the working directory after the run, one per line, sorted,
#                    directories marked with a trailing '/' (empty ones too, which git cannot hold)
#   expected/files/  the content of every file of the listing that is not an unchanged input
#   then             optional: "DIR ARG..." -- after the comparison, runs TAVRIGEN ARG... inside
#                    DIR of the working directory, which must exit with 0 and write its
#                    parameter file (its output is not compared: it is tavrigen's own business)
set -u

if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 PREP CASEDIR [TAVRIGEN]" >&2
    exit 2
fi
LC_ALL=C
export LC_ALL
absolute() {
    case $1 in
        /*) echo "$1" ;;
        *) echo "$(pwd)/$1" ;;
    esac
}
bin=$(absolute "$1")
tavrigen=
if [ $# -eq 3 ]; then tavrigen=$(absolute "$3"); fi
if [ ! -x "$bin" ]; then
    echo "run_case.sh: no executable $bin" >&2
    exit 2
fi
if ! case_dir=$(cd "$2" 2>/dev/null && pwd); then
    echo "run_case.sh: no case directory $2" >&2
    exit 2
fi
name=$(basename "$case_dir")
expected=$case_dir/expected
if [ ! -f "$case_dir/args" ]; then
    echo "run_case.sh: $name has no args file" >&2
    exit 2
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrigen-prep-e2e.XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
work=$tmp/work
mkdir "$work"
if [ -d "$case_dir/input" ]; then
    cp -R "$case_dir/input/." "$work/"
fi

set -f
# shellcheck disable=SC2046  # splitting the argument line on blanks is the point
set -- $(cat "$case_dir/args")
set +f
(cd "$work" && exec "$bin" "$@") >"$tmp/stdout" 2>"$tmp/stderr"
status=$?

# Lists every entry below a directory, one per line, directories marked with a trailing '/'.
list_tree() {
    (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \)) | sort
}
list_tree "$work" >"$tmp/got.list"

if [ "${TAVRIGEN_REGEN:-0}" = 1 ]; then
    mkdir -p "$expected"
    cp "$tmp/stdout" "$expected/stdout"
    cp "$tmp/stderr" "$expected/stderr"
    echo "$status" >"$expected/status"
    cp "$tmp/got.list" "$expected/listing"
    rm -rf "$expected/files"
    while IFS= read -r entry; do
        case $entry in */) continue ;; esac
        if [ -f "$case_dir/input/$entry" ] && cmp -s "$case_dir/input/$entry" "$work/$entry"; then
            continue
        fi
        mkdir -p "$expected/files/$(dirname "$entry")"
        cp "$work/$entry" "$expected/files/$entry"
    done <"$tmp/got.list"
    echo "$name: expected output rewritten from this run (status $status)"
    exit 0
fi

# shellcheck source=../e2e/compare.sh
. "$(dirname "$0")/../e2e/compare.sh"
compare_streams_and_status "$expected" "$tmp" "$status"
if [ ! -f "$expected/listing" ]; then
    fail "expected/listing is missing"
elif ! cmp -s "$expected/listing" "$tmp/got.list"; then
    fail "the working directory holds other entries than expected/listing"
    show_diff "$expected/listing" "$tmp/got.list" "listing"
fi
while IFS= read -r entry; do
    case $entry in */) continue ;; esac
    [ -f "$work/$entry" ] || continue
    if [ -f "$expected/files/$entry" ]; then
        want_file=$expected/files/$entry
    elif [ -f "$case_dir/input/$entry" ]; then
        want_file=$case_dir/input/$entry
    else
        fail "expected/files/$entry is missing"
        continue
    fi
    if ! cmp -s "$want_file" "$work/$entry"; then
        fail "file $entry differs"
        show_diff "$want_file" "$work/$entry" "$entry"
    fi
done <"$tmp/got.list"

if [ -f "$case_dir/then" ] && [ "$failed" = 0 ]; then
    if [ -z "$tavrigen" ]; then
        fail "the case runs tavrigen, but no TAVRIGEN binary was given"
    else
        set -f
        # shellcheck disable=SC2046
        set -- $(cat "$case_dir/then")
        set +f
        dir=$1
        shift
        GSL_RNG_TYPE=mt19937 GSL_RNG_SEED=0
        export GSL_RNG_TYPE GSL_RNG_SEED
        (cd "$work/$dir" && exec "$tavrigen" "$@") >"$tmp/then.stdout" 2>"$tmp/then.stderr"
        then_status=$?
        if [ "$then_status" != 0 ]; then
            fail "tavrigen $* in $dir exited with $then_status"
            head -n 20 "$tmp/then.stdout" "$tmp/then.stderr"
        elif [ ! -s "$work/$dir/tavrigen_estimatedparameters.txt" ]; then
            fail "tavrigen $* in $dir wrote no parameter file"
        elif grep -q 'ERROR\|WARNING' "$tmp/then.stdout"; then
            fail "tavrigen $* in $dir complained"
            grep 'ERROR\|WARNING' "$tmp/then.stdout" | head -n 5
        fi
    fi
fi

if [ "$failed" = 1 ]; then
    echo "(arguments: $(cat "$case_dir/args"); rewrite deliberately changed behaviour with TAVRIGEN_REGEN=1)"
    exit 1
fi
echo "PASS $name"
exit 0

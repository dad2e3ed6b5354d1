#!/bin/sh
# tests/e2e/run_case.sh -- runs one end-to-end case of tavrigen in a fresh working directory and
# compares its stdout, stderr, exit status and the files it leaves behind, byte for byte.
#
# Usage: run_case.sh BINARY CASEDIR        (TAVRIGEN_REGEN=1 rewrites CASEDIR/expected instead)
#
# CASEDIR holds (see tests/e2e/README.md):
#   args             the arguments, split on blanks and line breaks (no quoting)
#   env              optional: lines VAR=value, "unset VAR", blank lines and "#" comments
#   nosims           optional marker: do not create sims/ in the working directory
#   input/           optional: copied into the working directory before the run
#   expected/stdout, expected/stderr, expected/status
#   expected/files/  the complete working directory after the run (input files included);
#                    the empty sims/ that the runner itself created is not listed, nor
#                    tavrigen_results.json: it holds the version and the input hashes, so it is
#                    checked by check_results.py (schema, figures against stdout and the result
#                    files) instead of byte for byte; a run must write it exactly when it ends
#                    with status 0
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 BINARY CASEDIR" >&2
    exit 2
fi
bin=$1
case_dir=$2
LC_ALL=C
export LC_ALL

case $bin in
    /*) ;;
    *) bin=$(pwd)/$bin ;;
esac
if [ ! -x "$bin" ]; then
    echo "run_case.sh: no executable $bin" >&2
    exit 2
fi
if ! case_dir=$(cd "$case_dir" 2>/dev/null && pwd); then
    echo "run_case.sh: no case directory $2" >&2
    exit 2
fi
name=$(basename "$case_dir")
expected=$case_dir/expected
if [ ! -f "$case_dir/args" ]; then
    echo "run_case.sh: $name has no args file" >&2
    exit 2
fi

# Every run is reproducible: the generator is fixed unless the case says otherwise. Seed 0 is
# GSL's own default seed, so stdout equals that of a plain run without these variables; GSL
# announces both settings on stderr, which the expected stderr therefore holds.
unset GSL_RNG_TYPE GSL_RNG_SEED
GSL_RNG_TYPE=mt19937
GSL_RNG_SEED=0
export GSL_RNG_TYPE GSL_RNG_SEED
if [ -f "$case_dir/env" ]; then
    while IFS= read -r line || [ -n "$line" ]; do
        case $line in
            '' | '#'*) ;;
            'unset '*) unset "${line#unset }" ;;
            [A-Za-z_]*=*)
                # shellcheck disable=SC2163  # exports the variable that the line names
                export "$line"
                ;;
            *)
                echo "run_case.sh: $name/env: cannot read line: $line" >&2
                exit 2
                ;;
        esac
    done <"$case_dir/env"
fi

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tavrigen-e2e.XXXXXX") || exit 2
trap 'rm -rf "$tmp"' EXIT
trap 'exit 130' INT TERM
work=$tmp/work
mkdir "$work"
if [ -d "$case_dir/input" ]; then
    cp -R "$case_dir/input/." "$work/"
fi
made_sims=0
if [ ! -e "$case_dir/nosims" ] && [ ! -d "$work/sims" ]; then
    mkdir "$work/sims"
    made_sims=1
fi

set -f
# shellcheck disable=SC2046  # splitting the argument line on blanks is the point
set -- $(cat "$case_dir/args")
set +f
(cd "$work" && exec "$bin" "$@") >"$tmp/stdout" 2>"$tmp/stderr"
status=$?

# The sims/ made above is scaffolding, not a result, when the run left it empty.
if [ "$made_sims" = 1 ]; then
    rmdir "$work/sims" 2>/dev/null
fi

results=tavrigen_results.json
if [ -e "$case_dir/input/$results" ]; then
    echo "run_case.sh: $name: input/ must not hold $results" >&2
    exit 2
fi

if [ "${TAVRIGEN_REGEN:-0}" = 1 ]; then
    mkdir -p "$expected"
    cp "$tmp/stdout" "$expected/stdout"
    cp "$tmp/stderr" "$expected/stderr"
    echo "$status" >"$expected/status"
    rm -rf "$expected/files"
    rm -f "$work/$results"
    if [ -n "$(ls -A "$work")" ]; then
        cp -R "$work" "$expected/files"
    fi
    echo "$name: expected output rewritten from this run (status $status)"
    exit 0
fi

# Lists every entry below a directory but the results file, one per line, directories marked
# with a trailing '/'.
list_tree() {
    if [ -d "$1" ]; then
        (cd "$1" && find . -mindepth 1 \( -type d -printf '%P/\n' -o -printf '%P\n' \)) | grep -v -F -x "$results" | sort
    fi
}

# shellcheck source=../e2e/compare.sh
. "$(dirname "$0")/compare.sh"
compare_streams_and_status "$expected" "$tmp" "$status"

list_tree "$expected/files" >"$tmp/want.list"
list_tree "$work" >"$tmp/got.list"
if ! cmp -s "$tmp/want.list" "$tmp/got.list"; then
    fail "the working directory holds other files than expected/files"
    show_diff "$tmp/want.list" "$tmp/got.list" "file list"
fi
while IFS= read -r entry; do
    case $entry in
        */) continue ;;
    esac
    if [ -f "$work/$entry" ] && ! cmp -s "$expected/files/$entry" "$work/$entry"; then
        fail "file $entry differs"
        show_diff "$expected/files/$entry" "$work/$entry" "$entry"
    fi
done <"$tmp/want.list"

if [ "$status" = 0 ] && [ ! -f "$work/$results" ]; then
    fail "the run ended well but wrote no $results"
elif [ "$status" != 0 ] && [ -e "$work/$results" ]; then
    fail "the run failed (status $status) but wrote $results"
elif [ "$status" = 0 ] && ! python3 "$(dirname "$0")/check_results.py" "$work" "$tmp/stdout" "$@"; then
    fail "$results does not hold what the run printed and wrote"
fi

if [ "$failed" = 1 ]; then
    echo "(arguments: $*; rewrite deliberately changed behaviour with TAVRIGEN_REGEN=1)"
    exit 1
fi
echo "PASS $name"
exit 0

#!/bin/sh
# tests/e2e/bad_inputs.sh -- runs rows of the bad-input table (bad_inputs.tsv): each row makes its
# inputs in a fresh working directory, runs tavrigen under a timeout and checks the exit status,
# one key line of the output, which result and simulation files exist, and that no crash or
# sanitizer report shows up.
#
# Usage: bad_inputs.sh BINARY TABLE [NAME...]     (no NAME: every row)
#
# Table rows, fields separated by one tab; lines starting with '#' and empty lines are skipped:
#   name     the row's name (CTest runs it as bad_input.<name>)
#   setup    shell commands run in the working directory before the run, with the helpers
#            below; "-" for none
#   args     the arguments, split on blanks (no quoting)
#   status   the expected exit status
#   key      a line that must appear on stdout or stderr: the whole line, or any part of a line
#            when it starts with '~'; "\t" stands for a tab
#   files    the files among the result and simulation files below that the run must leave
#            (all others must be absent), separated by blanks, "-" for none
#
# Before the setup the working directory holds tree.nwk (a tree of four genomes), gfs.txt (its
# spectrum) and an empty sims/. Helpers for the setup:
#   tree TEXT, gfs TEXT   write tree.nwk or gfs.txt (printf %b of TEXT)
#   repeat C COUNT        prints the character C COUNT times
#   binary FILE SIZE      writes SIZE bytes of every value, a fixed pattern, to FILE
#   caterpillar K         prints the Newick text of a fully unbalanced tree of K leaves
#   as_other_user         run the binary as a user for whom write permissions count: as root
#                         through setpriv as nobody (with a copy of the binary it can reach),
#                         else as the caller
set -u
LC_ALL=C
export LC_ALL

if [ $# -lt 2 ]; then
    echo "usage: $0 BINARY TABLE [NAME...]" >&2
    exit 2
fi
bin=$1
table=$2
shift 2
case $bin in
    /*) ;;
    *) bin=$(pwd)/$bin ;;
esac
if [ ! -x "$bin" ] || [ ! -f "$table" ]; then
    echo "bad_inputs.sh: no executable $bin or no table $table" >&2
    exit 2
fi
tab=$(printf '\t')

# Every run is reproducible, as in run_case.sh.
GSL_RNG_TYPE=mt19937
GSL_RNG_SEED=0
export GSL_RNG_TYPE GSL_RNG_SEED
# A sanitizer report must end the run, whatever the build's defaults.
ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}halt_on_error=1:abort_on_error=0
UBSAN_OPTIONS=${UBSAN_OPTIONS:+$UBSAN_OPTIONS:}halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS UBSAN_OPTIONS

known_files="tavrigen_estimatedparameters.txt tavrigen_pvalue.txt sims/chis.sim sims/GFS.sim
sims/chis_samplingbias.sim sims/GFS_samplingbias.sim"

tree() { printf '%b' "$1" >tree.nwk; }
gfs() { printf '%b' "$1" >gfs.txt; }
repeat() { head -c "$2" /dev/zero | tr '\0' "$1"; }
binary() {
    awk -v size="$2" 'BEGIN { for (i = 0; i < size; i++) printf "%c", (i * 37 + 11) % 256 }' >"$1"
}
caterpillar() {
    awk -v k="$1" 'BEGIN {
        s = "0:1"
        for (i = 1; i < k; i++) s = "(" s "," i ":1):1"
        print s ";"
    }'
}
as_other_user() { other_user=1; }

tmp_root=$(mktemp -d "${TMPDIR:-/tmp}/tavrigen-bad.XXXXXX") || exit 2
cleanup() {
    chmod -R u+rwX "$tmp_root" 2>/dev/null
    rm -rf "$tmp_root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failed=0
ran=0
skipped=0

# run_row NAME SETUP ARGS STATUS KEY FILES
run_row() {
    name=$1
    want_status=$4
    key=$(printf '%b' "$5")
    want_files=$6
    dir=$tmp_root/$name
    work=$dir/work
    mkdir -p "$work/sims"
    printf '((1:0.5,2:0.5):0.25,(3:0.3,4:0.3):0.45);\n' >"$work/tree.nwk"
    printf '40 12 7 100\n' >"$work/gfs.txt"
    other_user=0
    if [ "$2" != - ]; then
        if ! (cd "$work" && eval "$2"); then
            echo "FAIL $name: the setup failed"
            return 1
        fi
        # The setup runs in a subshell: as_other_user is seen through its text.
        case $2 in *as_other_user*) other_user=1 ;; esac
    fi

    runner=""
    run_bin=$bin
    if [ "$other_user" = 1 ] && [ "$(id -u)" = 0 ]; then
        # Root writes everywhere; nobody does not.
        if ! command -v setpriv >/dev/null 2>&1; then
            echo "SKIP $name: running as root without setpriv"
            return 77
        fi
        runner="setpriv --reuid=65534 --regid=65534 --clear-groups"
        chmod 755 "$tmp_root" "$dir"
        chmod -R a+rX "$work" 2>/dev/null
        # shellcheck disable=SC2086  # runner is a command with its options
        if ! $runner test -x "$bin"; then
            # The build directory is out of nobody's reach (under /root, say): a copy is not.
            mkdir -p "$dir/bin"
            cp "$bin" "$dir/bin/tavrigen"
            run_bin=$dir/bin/tavrigen
            chmod 755 "$dir/bin" "$run_bin"
        fi
    fi

    set -f
    # shellcheck disable=SC2086  # the argument line is split on blanks on purpose
    set -- $3
    set +f
    # shellcheck disable=SC2086  # runner is empty or a command with its options
    (cd "$work" && exec timeout -k 10 300 $runner "$run_bin" "$@") >"$dir/stdout" 2>"$dir/stderr"
    got=$?
    chmod -R u+rwX "$work" 2>/dev/null

    ok=1
    if [ "$got" = 124 ] || [ "$got" = 137 ]; then
        echo "FAIL $name: no end within 300 seconds (a hang)"
        ok=0
    elif [ "$got" != "$want_status" ]; then
        echo "FAIL $name: exit status $got, expected $want_status"
        ok=0
    fi
    if grep -E -q 'Segmentation|AddressSanitizer|LeakSanitizer|runtime error|core dumped|Aborted|terminate called' \
        "$dir/stdout" "$dir/stderr"; then
        echo "FAIL $name: a crash or a sanitizer report"
        ok=0
    fi
    case $key in
        '~'*)
            if ! grep -F -q -e "${key#\~}" "$dir/stdout" "$dir/stderr"; then
                echo "FAIL $name: no line holds: ${key#\~}"
                ok=0
            fi
            ;;
        *)
            if ! grep -F -x -q -e "$key" "$dir/stdout" "$dir/stderr"; then
                echo "FAIL $name: missing the line: $key"
                ok=0
            fi
            ;;
    esac
    for f in $known_files; do
        want=0
        for w in $want_files; do
            [ "$w" = "$f" ] && want=1
        done
        if [ "$want" = 1 ] && [ ! -f "$work/$f" ]; then
            echo "FAIL $name: $f is missing"
            ok=0
        elif [ "$want" = 0 ] && [ -f "$work/$f" ]; then
            echo "FAIL $name: $f should not exist"
            ok=0
        fi
    done
    if [ "$ok" = 0 ]; then
        echo "--- stdout (last lines) ---"
        tail -n 15 "$dir/stdout"
        echo "--- stderr (last lines) ---"
        tail -n 15 "$dir/stderr"
        return 1
    fi
    echo "PASS $name"
    rm -rf "$dir"
    return 0
}

wanted() {
    [ $# -eq 1 ] && return 0
    w=$1
    shift
    for x in "$@"; do
        [ "$x" = "$w" ] && return 0
    done
    return 1
}

names="$*"
found=0
while IFS="$tab" read -r name setup args status key files; do
    case $name in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2086  # names is a blank-separated list
    wanted "$name" $names || continue
    found=$((found + 1))
    run_row "$name" "$setup" "$args" "$status" "$key" "$files"
    rc=$?
    if [ "$rc" = 77 ]; then
        skipped=$((skipped + 1))
    elif [ "$rc" != 0 ]; then
        failed=$((failed + 1))
    else
        ran=$((ran + 1))
    fi
done <"$table"

if [ -n "$names" ] && [ "$found" = 0 ]; then
    echo "bad_inputs.sh: no row named $names" >&2
    exit 2
fi
[ "$failed" != 0 ] && exit 1
[ "$ran" = 0 ] && [ "$skipped" != 0 ] && exit 77
exit 0

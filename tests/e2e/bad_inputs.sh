#!/bin/sh
# tests/e2e/bad_inputs.sh -- runs rows of the bad-input table (bad_inputs.tsv): each row makes its
# inputs in a fresh working directory, runs tavrigen (or tavrigen-plot, tavrigen-prep) under a
# timeout and checks the exit status, one key line of the output, which result and simulation
# files exist, what they hold, and that no crash or sanitizer report shows up.
#
# Usage: bad_inputs.sh BINARY TABLE [NAME...]     (no NAME: every row)
#
# Table rows, fields separated by one tab; lines starting with '#' and empty lines are skipped:
#   name     the row's name (CTest runs it as bad_input.<name>)
#   setup    shell commands run in the working directory before the run, with the helpers
#            below; "-" for none
#   args     the arguments, split on blanks (no quoting); a first word tavrigen-plot,
#            tavrigen-prep or tavrigen-combine runs that program (from beside BINARY) instead of
#            tavrigen; leading words NAME=VALUE set variables of the run's environment
#   status   the expected exit status
#   key      a line that must appear on stdout or stderr: the whole line, or any part of a line
#            when it starts with '~'; "\t" stands for a tab
#   files    the files among the result and simulation files below that the run must leave
#            (all others must be absent), separated by blanks, "-" for none
#   after    optional: shell commands run in the working directory after the run, which must
#            succeed, with the helpers below; the run's output is in ../stdout and ../stderr
#
# Before the setup the working directory holds tree.nwk (a tree of four genomes), gfs.txt (its
# spectrum) and an empty sims/. Helpers for the setup:
#   tree TEXT, gfs TEXT   write tree.nwk or gfs.txt (printf %b of TEXT)
#   families_of_gfs       writes families.tsv, families on the tree's leaves as in gfs.txt
#   repeat C COUNT        prints the character C COUNT times
#   binary FILE SIZE      writes SIZE bytes of every value, a fixed pattern, to FILE
#   caterpillar K         prints the Newick text of a fully unbalanced tree of K leaves
#   as_other_user         run the binary as a user for whom write permissions count: as root
#                         through setpriv as nobody (with a copy of the binary it can reach),
#                         else as the caller
#   need_root WHY         skip the row (exit 77) with the reason unless running as root
#   tavrigen ARGS         an earlier run of tavrigen in the working directory (output dropped)
#   in_background ARGS    a run of tavrigen left going (killed with SIGTERM after the row's run);
#                         returns once it has written its first simulated run to sims/GFS.sim
#   part DIR ARGS...      a part of a split test (without --runs: a whole run) made in DIR, with
#                         copies of tree.nwk and gfs.txt, by tavrigen ARGS (output dropped);
#                         leading NAME=VALUE words of ARGS set its environment
#   save FILE...          keeps a copy of each file, for `unchanged` after the run
#   small_fs KB           (root) the working directory becomes a tmpfs of KB kilobytes holding
#                         what it held; `fill` then takes up its free space
#   read_only             (root) the working directory becomes a read-only bind mount of itself
# Helpers for the check after the run:
#   unchanged FILE...     each file holds what it held when saved
#   whole_sims N          sims/GFS.sim holds whole lines of N values only, sims/chis.sim one value
#                         with its tab for each line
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

known_files="tavrigen_estimatedparameters.txt tavrigen_pvalue.txt tavrigen_inputs.txt sims/chis.sim sims/GFS.sim
sims/chis_samplingbias.sim sims/GFS_samplingbias.sim tavrigen_plot.svg tavrigen_families.tsv
tavrigen_branches.tsv"

tree() { printf '%b' "$1" >tree.nwk; }
gfs() { printf '%b' "$1" >gfs.txt; }
# families.tsv for the default tree (leaves 1 to 4) and spectrum (40 12 7 100): the singletons
# and pairs spread over the leaves, the triples leaving out one leaf each, the rest everywhere.
families_of_gfs() {
    {
        printf 'family\tgenomes\n'
        i=0
        while [ $i -lt 40 ]; do printf 's%d\t%d\n' $i $((i % 4 + 1)); i=$((i + 1)); done
        i=0
        while [ $i -lt 12 ]; do
            case $((i % 3)) in 0) l=1,2 ;; 1) l=3,4 ;; *) l=1,4 ;; esac
            printf 'p%d\t%s\n' $i $l
            i=$((i + 1))
        done
        i=0
        while [ $i -lt 7 ]; do
            case $((i % 4)) in 0) l=1-3 ;; 1) l=2-4 ;; 2) l=1,3,4 ;; *) l=1,2,4 ;; esac
            printf 't%d\t%s\n' $i $l
            i=$((i + 1))
        done
        i=0
        while [ $i -lt 100 ]; do printf 'c%d\t1-4\n' $i; i=$((i + 1)); done
    } >families.tsv
}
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
need_root() {
    if [ "$(id -u)" != 0 ]; then
        echo "$1" >"$dir/skip_reason"
        exit 77
    fi
}
tavrigen() { "$bin" "$@" >/dev/null 2>&1; }
part() {
    mkdir -p "$1/sims" && cp tree.nwk gfs.txt "$1/" || return 1
    d=$1
    shift
    part_env=""
    while :; do
        case ${1:-} in
            [A-Z]*=*)
                part_env="$part_env $1"
                shift
                ;;
            *) break ;;
        esac
    done
    # shellcheck disable=SC2086  # part_env is a list of NAME=VALUE words
    (cd "$d" && env $part_env "$bin" tree.nwk gfs.txt "$@" >/dev/null 2>&1) &&
        { [ -s "$d/tavrigen_part.txt" ] || [ -s "$d/tavrigen_pvalue.txt" ]; }
}
in_background() {
    # An earlier run's sims/GFS.sim is not a sign of this one: wait until the file is new.
    : >"$dir/gfs_before"
    [ -f sims/GFS.sim ] && cp sims/GFS.sim "$dir/gfs_before"
    "$bin" "$@" >"$dir/background.out" 2>&1 &
    echo $! >"$dir/background.pid"
    for _ in $(seq 600); do
        [ -s sims/GFS.sim ] && ! cmp -s sims/GFS.sim "$dir/gfs_before" && return 0
        sleep 0.05
    done
    return 1
}
save() {
    mkdir -p "$dir/saved"
    for f in "$@"; do cp -p "$f" "$dir/saved/$(echo "$f" | tr / _)" || return 1; done
}
unchanged() {
    for f in "$@"; do
        if ! cmp -s "$f" "$dir/saved/$(echo "$f" | tr / _)"; then
            echo "$f changed"
            return 1
        fi
    done
}
small_fs() {
    need_root "a small file system needs root (mount -t tmpfs)"
    w=$(pwd)
    cp -a . "$dir/before_mount" && mount -t tmpfs -o "size=$1k" tmpfs "$w" || return 1
    echo "$w" >>"$tmp_root/mounts"
    cd "$w" && cp -a "$dir/before_mount/." .
}
fill() { dd if=/dev/zero of=filler bs=4096 2>/dev/null; return 0; }
read_only() {
    need_root "a read-only working directory needs root (a read-only bind mount)"
    w=$(pwd)
    mount --bind "$w" "$w" || return 1
    echo "$w" >>"$tmp_root/mounts"
    mount -o remount,ro,bind "$w" || return 1
}
whole_sims() {
    awk -v n="$1" -F '\t' '{ if (NF != n) { print "a line of " NF " values"; bad = 1 } } END { exit bad }' \
        sims/GFS.sim || return 1
    [ -z "$(tail -c 1 sims/GFS.sim)" ] || { echo "the last line of sims/GFS.sim is cut"; return 1; }
    lines=$(wc -l <sims/GFS.sim)
    values=$(tr -cd '\t' <sims/chis.sim | wc -c)
    [ "$lines" = "$values" ] || { echo "$lines lines but $values values"; return 1; }
    [ "$(tail -c 1 sims/chis.sim | od -An -c | tr -d ' ')" = '\t' ] || { echo "sims/chis.sim ends mid-value"; return 1; }
}

tmp_root=$(mktemp -d "${TMPDIR:-/tmp}/tavrigen-bad.XXXXXX") || exit 2
unmount_all() {
    if [ -f "$tmp_root/mounts" ]; then
        # The last mount first: a bind mount may sit on a tmpfs.
        tac "$tmp_root/mounts" | while IFS= read -r m; do umount "$m" 2>/dev/null; done
        rm -f "$tmp_root/mounts"
    fi
}
stop_background() {
    if [ -f "$1/background.pid" ]; then
        pid=$(cat "$1/background.pid")
        kill -TERM "$pid" 2>/dev/null
        for _ in $(seq 200); do
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        kill -KILL "$pid" 2>/dev/null
        rm -f "$1/background.pid"
    fi
}
cleanup() {
    [ -n "${dir:-}" ] && stop_background "$dir"
    unmount_all
    chmod -R u+rwX "$tmp_root" 2>/dev/null
    rm -rf "$tmp_root"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

failed=0
ran=0
skipped=0

# run_row NAME SETUP ARGS STATUS KEY FILES AFTER
run_row() {
    name=$1
    want_status=$4
    key=$(printf '%b' "$5")
    want_files=$6
    after=${7:-}
    dir=$tmp_root/$name
    work=$dir/work
    mkdir -p "$work/sims"
    printf '((1:0.5,2:0.5):0.25,(3:0.3,4:0.3):0.45);\n' >"$work/tree.nwk"
    printf '40 12 7 100\n' >"$work/gfs.txt"
    other_user=0
    if [ "$2" != - ]; then
        (cd "$work" && eval "$2")
        rc=$?
        if [ "$rc" = 77 ]; then
            echo "SKIP $name: $(cat "$dir/skip_reason" 2>/dev/null)"
            stop_background "$dir"
            unmount_all
            return 77
        elif [ "$rc" != 0 ]; then
            echo "FAIL $name: the setup failed"
            stop_background "$dir"
            unmount_all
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
    run_env=""
    while :; do
        case ${1:-} in
            [A-Z]*=*)
                run_env="$run_env $1"
                shift
                ;;
            *) break ;;
        esac
    done
    case ${1:-} in
        tavrigen-plot | tavrigen-prep | tavrigen-combine)
            run_bin=$(dirname "$bin")/$1
            shift
            ;;
    esac
    # shellcheck disable=SC2086  # runner is empty or a command with its options
    # shellcheck disable=SC2086  # run_env is a list of NAME=VALUE words
    (cd "$work" && exec env $run_env timeout -k 10 300 $runner "$run_bin" "$@") >"$dir/stdout" 2>"$dir/stderr"
    got=$?
    stop_background "$dir"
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
    if [ -n "$after" ] && [ "$after" != - ]; then
        if ! (cd "$work" && eval "$after") >"$dir/after.out" 2>&1; then
            echo "FAIL $name: the check after the run failed: $after"
            cat "$dir/after.out"
            ok=0
        fi
    fi
    unmount_all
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
while IFS="$tab" read -r name setup args status key files after; do
    case $name in '' | '#'*) continue ;; esac
    # shellcheck disable=SC2086  # names is a blank-separated list
    wanted "$name" $names || continue
    found=$((found + 1))
    run_row "$name" "$setup" "$args" "$status" "$key" "$files" "$after"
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

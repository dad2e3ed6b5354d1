#!/bin/sh
# tests/workflow/run_workflow.sh -- runs the workflow on small data sets made from examples/named
# and checks its summary against single runs of the programs.
#
#   run_workflow.sh local|slurm SOURCE_DIR WORK_DIR TAVRIGEN TAVRIGEN_PREP TAVRIGEN_PLOT TAVRIGEN_COMBINE
#
# local: three good data sets and four bad sheet rows (a missing table, a table that does not
# match its tree, a name given twice), run with snakemake --cores; names that cannot be a
# directory's under an outdir with a blank and a '*'; a sheet in which every data set fails; every row of the summary is
# checked, the good ones against tavrigen-prep and tavrigen run by hand; then the summary's
# reading of tavrigen_results.json. slurm (root only, else exit 77): a one-node cluster from
# scripts/local-slurm.sh runs a smaller sheet through the SLURM profile; its summary must equal
# the local run's, and the cluster must leave no process behind. local also splits the test of
# one data set into shards (--runs, joined by tavrigen-combine) and checks the joined files
# against one unsplit run with the same thread count.
#
# data/sub8.Rtab and data/sub8.nwk are the first eight genomes of examples/named: their columns of
# the matrix, without the families that none of them carries, and the tree pruned to them, each
# branch that lost its sibling merged with its parent branch (lengths added).
set -u
mode=$1
src=$2
work=$3/$mode
tavrigen=$4
prep=$5
plot=$6
combine=$7

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

if ! command -v snakemake >/dev/null 2>&1; then
    echo "skipped: snakemake not found (scripts/install-deps.sh --workflow installs it)"
    exit 77
fi

if [ "$mode" = slurm ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "skipped: the local SLURM cluster needs root (scripts/local-slurm.sh start)"
        exit 77
    fi
    # slurmd sets up its cgroup plugin even with proctrack/linuxproc and task/none, and gives
    # up where no cgroup file system is mounted (a bare chroot, some containers).
    if ! grep -q " /sys/fs/cgroup " /proc/mounts 2>/dev/null; then
        echo "skipped: slurmd needs a cgroup file system at /sys/fs/cgroup, and none is mounted here"
        exit 77
    fi
    for c in slurmctld slurmd slurmdbd munged mariadbd sbatch sacct sacctmgr; do
        if ! command -v $c >/dev/null 2>&1; then
            echo "skipped: $c not found (scripts/install-deps.sh --cluster installs it)"
            exit 77
        fi
    done
fi

rm -rf "$work"
mkdir -p "$work/bin"
ln -s "$tavrigen" "$work/bin/tavrigen"
ln -s "$prep" "$work/bin/tavrigen-prep"
ln -s "$plot" "$work/bin/tavrigen-plot"
ln -s "$combine" "$work/bin/tavrigen-combine"
export GSL_RNG_TYPE=mt19937 GSL_RNG_SEED=7
named=$src/examples/named
data=$src/tests/workflow/data
runs=100

# sheet NAME TABLE TREE ... : a sample sheet with one row per triple.
sheet() {
    printf 'name\ttable\ttree\n'
    while [ $# -ge 3 ]; do
        printf '%s\t%s\t%s\n' "$1" "$2" "$3"
        shift 3
    done
}

# run_workflow DIR SHEET [SNAKEMAKE OPTIONS]: the workflow in DIR, cut off after 5 minutes.
run_workflow() {
    dir=$1
    samples=$2
    shift 2
    mkdir -p "$dir"
    timeout 300 snakemake -s "$src/workflow/Snakefile" --directory "$dir" --keep-going "$@" \
        --config samples="$samples" outdir=results bindir="$work/bin" runs=$runs ${extra_config:-} >"$dir/snakemake.log" 2>&1 ||
        {
            tail -n 40 "$dir/snakemake.log" >&2
            fail "snakemake in $dir ended with an error (log: $dir/snakemake.log)"
        }
}

# field SUMMARY NAME COLUMN: one cell of the summary row of NAME.
field() {
    awk -F '\t' -v name="$2" -v col="$3" 'NR == 1 { for (i = 1; i <= NF; i++) c[$i] = i; next }
        $1 == name { print $c[col]; exit }' "$1"
}

header="name	n	families	theta	rho	core	theta_over_rho	p_value	status"

# check_single SUMMARY NAME TABLE TREE: the row of NAME holds what tavrigen-prep and tavrigen,
# run by hand with the same options, write.
check_single() {
    single=$work/single/$2
    "$prep" "$3" "$4" --out "$single" >/dev/null 2>&1 || fail "tavrigen-prep on $2 by hand"
    n=$(wc -w <"$single/gfs.txt")
    families=$(awk '{ for (i = 1; i <= NF; i++) s += $i } END { print s }' "$single/gfs.txt")
    (cd "$single" && "$tavrigen" tree.nwk gfs.txt "$n" -q $runs >/dev/null 2>&1) || fail "tavrigen on $2 by hand"
    # shellcheck disable=SC2046  # the result files hold one word per value
    set -- "$1" "$2" "$n" "$families" $(cat "$single/tavrigen_estimatedparameters.txt") $(cat "$single/tavrigen_pvalue.txt")
    # The summary takes the figures from tavrigen_results.json, as Python writes them.
    if [ -f "$single/tavrigen_results.json" ]; then
        # shellcheck disable=SC2046  # one word per value
        set -- "$1" "$2" "$3" "$4" $(python3 -c 'import json, sys
r = json.load(open(sys.argv[1]))
print(*(repr(v) for v in [r["estimates"][k] for k in ("theta", "rho", "core")] + [r["neutrality_test"]["p_value"]]))' \
            "$single/tavrigen_results.json")
    fi
    for pair in "n $3" "families $4" "theta $5" "rho $6" "core $7" "p_value $8"; do
        column=${pair%% *}
        expected=${pair#* }
        got=$(field "$1" "$2" "$column")
        [ "$got" = "$expected" ] || fail "$2: $column is '$got' in the summary, '$expected' in the single run"
    done
    [ "$(field "$1" "$2" status)" = ok ] || fail "$2: status is '$(field "$1" "$2" status)'"
}

# check_failed SUMMARY NAME TEXT: the row of NAME failed, and its status carries TEXT.
check_failed() {
    status=$(field "$1" "$2" status)
    case "$status" in
    "failed: "*"$3"*) ;;
    *) fail "$2: status '$status' should be a failure naming '$3'" ;;
    esac
    [ "$(field "$1" "$2" theta)" = NA ] || fail "$2: a failed data set has a theta"
}

if [ "$mode" = local ]; then
    sheet full14 "$named/gene_presence_absence.Rtab" "$named/tree.nwk" \
        csv14 "$named/gene_presence_absence.csv" "$named/tree.nwk" \
        sub8 "$data/sub8.Rtab" "$data/sub8.nwk" \
        missing "$data/no_such_table.Rtab" "$data/sub8.nwk" \
        mismatch "$data/sub8.Rtab" "$named/tree.nwk" \
        twice "$data/sub8.Rtab" "$data/sub8.nwk" \
        twice "$named/gene_presence_absence.Rtab" "$named/tree.nwk" >"$work/samples.tsv"
    run_workflow "$work/run" "$work/samples.tsv" --cores 4
    summary=$work/run/results/summary.tsv
    [ "$(head -n 1 "$summary")" = "$header" ] || fail "summary header: $(head -n 1 "$summary")"
    [ "$(cut -f 1 "$summary" | tr '\n' ' ')" = "name full14 csv14 sub8 missing mismatch twice twice " ] ||
        fail "summary rows: $(cut -f 1 "$summary" | tr '\n' ' ')"
    check_single "$summary" full14 "$named/gene_presence_absence.Rtab" "$named/tree.nwk"
    check_single "$summary" sub8 "$data/sub8.Rtab" "$data/sub8.nwk"
    # The comma-separated table holds the same data as the matrix.
    [ "$(grep '^csv14' "$summary" | cut -f 2-)" = "$(grep '^full14' "$summary" | cut -f 2-)" ] ||
        fail "csv14 and full14 differ in the summary"
    check_failed "$summary" missing "ERROR: cannot read the table file $data/no_such_table.Rtab"
    check_failed "$summary" mismatch "do not hold the same genomes"
    check_failed "$summary" twice "duplicate name in the sample sheet (lines 7, 8)"
    # The tool's own messages stay in the data set's log.
    grep -q "do not hold the same genomes" "$work/run/results/mismatch/logs/prep.log" ||
        fail "the log of mismatch lacks tavrigen-prep's message"
    for f in results/summary.png results/full14/run/tavrigen_plot.png results/sub8/run/tavrigen_plot.png; do
        [ "$(head -c 4 "$work/run/$f" | od -An -c | tr -d ' ')" = "211PNG" ] || fail "$f is not a PNG"
    done

    # A run that wrote tavrigen_results.json is read from it, intervals included.
    python=$(sed -n '1s/^#! *//p' "$(command -v snakemake)")
    jsonrun=$work/json
    mkdir -p "$jsonrun"
    printf '1 2 3 4\n' >"$jsonrun/gfs.txt"
    printf '9\t9\t9\n' >"$jsonrun/tavrigen_estimatedparameters.txt"
    printf 'ok\n' >"$jsonrun/step.status"
    cat >"$jsonrun/tavrigen_results.json" <<'EOF'
{"estimates": {"theta": 120.5, "rho": 2.5, "core": 30},
 "neutrality_test": {"ran": true, "p_value": 0.125, "runs": 100},
 "intervals": {"theta": {"lower": 100.25, "upper": 140}, "rho": {"lower": 2, "upper": 3}},
 "inputs": {"n": 4}}
EOF
    $python "$src/workflow/scripts/summarise.py" table --intervals --out "$jsonrun/summary.tsv" \
        --manifest "[{\"name\": \"j\", \"problem\": null, \"dir\": \"$jsonrun\", \"statuses\": [\"$jsonrun/step.status\"]}]" ||
        fail "summarise.py on a results file"
    expected="name	n	families	theta	rho	core	theta_over_rho	p_value	theta_lower	theta_upper	rho_lower	rho_upper	core_lower	core_upper	status
j	4	10	120.5	2.5	30	48.2	0.125	100.25	140	2	3	NA	NA	ok"
    [ "$(cat "$jsonrun/summary.tsv")" = "$expected" ] || fail "summary from tavrigen_results.json: $(cat "$jsonrun/summary.tsv")"
    # families: true reads tavrigen-prep's families.tsv in the fit: a line per family and a
    # results member, beside the shards of its test.
    sheet sub8 "$data/sub8.Rtab" "$data/sub8.nwk" >"$work/families.tsv"
    extra_config="families=true shard_size=30 shard_min_genomes=0" run_workflow "$work/families" "$work/families.tsv" --cores 4
    withfamilies=$work/families/results/sub8/run
    [ "$(($(wc -l <"$withfamilies/tavrigen_families.tsv") - 1))" = "$(($(wc -l <"$withfamilies/families.tsv") - 1))" ] ||
        fail "families: true: tavrigen_families.tsv has not a line for every family"
    grep -q '"families"' "$withfamilies/tavrigen_results.json" || fail "families: true: no families in the results file"
    [ -s "$withfamilies/tavrigen_pvalue.txt" ] || fail "families: true: the sharded test did not end"
    # The test of sub8 in four shards of at most 30 runs, two threads each, joined.
    sheet sub8 "$data/sub8.Rtab" "$data/sub8.nwk" >"$work/shards.tsv"
    extra_config="shard_size=30 shard_min_genomes=0 threads=2" run_workflow "$work/shards" "$work/shards.tsv" --cores 4
    joined=$work/shards/results/sub8/run
    [ -s "$joined/shards/90_100/tavrigen_part.txt" ] || fail "the shard of runs 90 to 99 left no part file"
    # Each shard took the fit step's rates instead of fitting again.
    grep -q "theta and rho from the fit in tavrigen_results.json" "$work/shards/results/sub8/logs/shard_90_100.log" ||
        fail "the shard of runs 90 to 99 fitted again: $(head -c 300 "$work/shards/results/sub8/logs/shard_90_100.log")"
    single=$work/single/sub8
    n=$(wc -w <"$single/gfs.txt")
    rm -rf "$single/sims" && mkdir "$single/sims"
    (cd "$single" && "$tavrigen" tree.nwk gfs.txt "$n" -q $runs -j 2 >/dev/null 2>&1) || fail "tavrigen -j 2 on sub8 by hand"
    for f in sims/chis.sim sims/GFS.sim tavrigen_pvalue.txt; do
        cmp -s "$joined/$f" "$single/$f" || fail "sub8 in shards: $f differs from one run with -j 2"
    done
    # tavrigen-combine brings the fit's results file up to date: its test is the unsplit run's.
    test_of() { python3 -c 'import json, sys; print(json.dumps(json.load(open(sys.argv[1]))["neutrality_test"], sort_keys=True))' "$1"; }
    [ "$(test_of "$joined/tavrigen_results.json")" = "$(test_of "$single/tavrigen_results.json")" ] ||
        fail "sub8 in shards: the results file's neutrality test differs from one run with -j 2"
    [ "$(field "$work/shards/results/summary.tsv" sub8 p_value)" = "$(python3 -c 'import json, sys; print(repr(json.load(open(sys.argv[1]))["neutrality_test"]["p_value"]))' "$single/tavrigen_results.json")" ] ||
        fail "sub8 in shards: the summary's p-value differs from one run with -j 2"
    # The figure of the sharded test is the unsplit run's, with what tavrigen-plot says of it (the
    # same title: by default it names the directory).
    for d in "$joined" "$single"; do
        (cd "$d" && "$plot" tree.nwk gfs.txt "$n" --title sub8 --out compared.svg >plot.out 2>&1) || fail "tavrigen-plot in $d"
    done
    cmp -s "$joined/compared.svg" "$single/compared.svg" || fail "sub8 in shards: the figure differs from one run with -j 2"
    cmp -s "$joined/plot.out" "$single/plot.out" || fail "sub8 in shards: tavrigen-plot says otherwise: $(cat "$joined/plot.out")"
    # An outdir with a blank and a '*', names that cannot be a data set's directory beside a good
    # one, and bindir relative to the directory Snakemake runs in.
    long=$(printf '%0300d' 0 | tr 0 a)
    sheet sub8 "$data/sub8.Rtab" "$data/sub8.nwk" \
        "$long" "$data/sub8.Rtab" "$data/sub8.nwk" \
        summary.tsv "$data/sub8.Rtab" "$data/sub8.nwk" \
        sub8.status "$data/sub8.Rtab" "$data/sub8.nwk" >"$work/names.tsv"
    odd=$work/odd
    mkdir -p "$odd"
    (cd "$odd" && timeout 300 snakemake -s "$src/workflow/Snakefile" --cores 4 --keep-going \
        --config samples=../names.tsv "outdir=out dir*" bindir=../bin runs=$runs >snakemake.log 2>&1) ||
        fail "the workflow with an outdir holding a blank and a '*' ended with an error (log: $odd/snakemake.log)"
    oddsummary="$odd/out dir*/summary.tsv"
    [ "$(cut -f 1 "$oddsummary" | tr '\n' ' ')" = "name sub8 $long summary.tsv sub8.status " ] ||
        fail "summary rows of the odd names: $(cut -f 1 "$oddsummary" | tr '\n' ' ')"
    [ "$(grep '^sub8	' "$oddsummary" | cut -f 2-)" = "$(grep '^sub8	' "$summary" | cut -f 2-)" ] ||
        fail "sub8 under an outdir with a blank and a '*' differs from sub8 under results/"
    check_failed "$oddsummary" "$long" "is 300 characters long; give one of at most 200"
    check_failed "$oddsummary" summary.tsv "is one the workflow uses for its own files"
    [ "$(field "$oddsummary" sub8.status status)" = ok ] || fail "sub8.status: $(field "$oddsummary" sub8.status status)"
    # Not one data set went through: the summary is written, and Snakemake ends with an error
    # that says so.
    sheet missing "$data/no_such_table.Rtab" "$data/sub8.nwk" >"$work/allfailed.tsv"
    allfailed=$work/allfailed
    mkdir -p "$allfailed"
    if timeout 300 snakemake -s "$src/workflow/Snakefile" --directory "$allfailed" --cores 4 --keep-going \
        --config samples="$work/allfailed.tsv" bindir="$work/bin" runs=$runs >"$allfailed/snakemake.log" 2>&1; then
        fail "a workflow in which every data set failed ended with status 0"
    fi
    grep -q "every data set failed (1 in the sample sheet)" "$allfailed/snakemake.log" ||
        fail "a workflow in which every data set failed does not say so (log: $allfailed/snakemake.log)"
    check_failed "$allfailed/results/summary.tsv" missing "cannot read the table file"
    echo "workflow.local: passed"
    exit 0
fi

[ "$mode" = slurm ] || fail "unknown mode $mode"

export USER="${USER:-$(id -un)}"
# A cluster of its own, in a short path: munge's socket path must stay short.
cluster=$(mktemp -d /tmp/tavrigen-slurm-test.XXXXXX)
rmdir "$cluster"
export TAVRIGEN_SLURM_DIR="$cluster"
export SLURM_CONF="$cluster/etc/slurm.conf"
stop_cluster() { timeout 120 sh "$src/scripts/local-slurm.sh" stop >/dev/null 2>&1 || true; }
trap stop_cluster EXIT
trap 'exit 1' INT TERM

sheet full14 "$named/gene_presence_absence.Rtab" "$named/tree.nwk" \
    sub8 "$data/sub8.Rtab" "$data/sub8.nwk" \
    mismatch "$data/sub8.Rtab" "$named/tree.nwk" >"$work/samples.tsv"
run_workflow "$work/local" "$work/samples.tsv" --cores 4

timeout 300 sh "$src/scripts/local-slurm.sh" start >"$work/cluster-start.log" 2>&1 ||
    {
        cat "$work/cluster-start.log" >&2
        fail "the local SLURM cluster did not start"
    }
# The profile as the README gives it: its own status-check rate, nothing added.
run_workflow "$work/slurm" "$work/samples.tsv" --slurm --profile "$src/workflow/profiles/slurm"
submitted=$(grep -c "has been submitted with SLURM jobid" "$work/slurm/snakemake.log")
# prep of the three data sets, then fit and plot of two.
[ "$submitted" -ge 7 ] || fail "only $submitted jobs went through SLURM"
cmp "$work/local/results/summary.tsv" "$work/slurm/results/summary.tsv" ||
    fail "the SLURM run's summary differs from the local run's"
# A test in shards goes through the cluster as well: the shards after the fit, the join, the
# figure, and the summary of the run without shards but for the p-value (the shards' runs draw
# from streams of their own, as with -j).
sheet sub8 "$data/sub8.Rtab" "$data/sub8.nwk" >"$work/slurm-shards.tsv"
extra_config="shard_size=30 shard_min_genomes=0" run_workflow "$work/slurm-shards" "$work/slurm-shards.tsv" \
    --slurm --profile "$src/workflow/profiles/slurm"
[ "$(grep '^sub8	' "$work/slurm-shards/results/summary.tsv" | cut -f 2-7,9)" = "$(grep '^sub8	' "$work/local/results/summary.tsv" | cut -f 2-7,9)" ] ||
    fail "sub8 in shards on SLURM differs from sub8 in one run: $(cat "$work/slurm-shards/results/summary.tsv")"

pids=$(cat "$cluster"/pid/munged "$cluster"/pid/mariadbd "$cluster"/pid/slurmdbd "$cluster"/pid/slurmctld "$cluster"/pid/slurmd)
timeout 120 sh "$src/scripts/local-slurm.sh" stop >"$work/cluster-stop.log" 2>&1 ||
    {
        cat "$work/cluster-stop.log" >&2
        fail "the local SLURM cluster did not stop"
    }
trap - EXIT
for pid in $pids; do
    if kill -0 "$pid" 2>/dev/null; then fail "process $pid of the cluster still runs after stop"; fi
done
[ ! -e "$cluster" ] || fail "stop left $cluster behind"
echo "workflow.slurm: passed ($submitted SLURM jobs)"

#!/bin/sh
# scripts/local-slurm.sh -- brings up and takes down a one-node SLURM cluster on this machine, with
# accounting, from Debian's packages (scripts/install-deps.sh --cluster), to try the workflow's
# SLURM profile. Needs root.
#
#   scripts/local-slurm.sh start    start munged, MariaDB, slurmdbd, slurmctld and slurmd
#   scripts/local-slurm.sh status   say whether the cluster runs and how to use it (exit 0 if it runs)
#   scripts/local-slurm.sh stop     cancel every job, end every process that start began, remove the run dir
#
# start makes the run directory itself (it must not exist yet) and marks it; stop and a failed
# start remove only a directory so marked, and in it only what start made: any other directory
# (TAVRIGEN_SLURM_DIR=/home, a typo) is refused with a message and left as it is.
#
# Everything lives in one run directory, $TAVRIGEN_SLURM_DIR (default /tmp/tavrigen-slurm): the
# configuration, the munge key and socket, the database, the state and spool directories, the
# logs and the pid files. Nothing is written to /etc, /run or /var. Ports are the first free ones
# from $TAVRIGEN_SLURM_PORT (default 26817) up. The SLURM commands find the cluster through
# SLURM_CONF, which start prints; the jobs run as root, under the account "tavrigen" of $USER.
set -eu

run=${TAVRIGEN_SLURM_DIR:-/tmp/tavrigen-slurm}
# The file that says start made the run directory; it holds the directory's own path.
marker=.made-by-local-slurm
# What start makes inside the run directory, and all that stop removes.
made="etc munge db tmp state spool log pid"
first_port=${TAVRIGEN_SLURM_PORT:-26817}
cluster=tavrigen
account=tavrigen
node=localnode
daemons="munged mariadbd slurmdbd slurmctld slurmd"
# How long start waits for each daemon to answer, in seconds.
patience=60

say() { echo "local-slurm.sh: $*"; }
die() {
    echo "local-slurm.sh: $*" >&2
    exit 1
}

# True when the run directory is one that start made: a real directory (no link) whose marker
# names it.
ours() {
    [ -d "$run" ] && [ ! -L "$run" ] && [ -f "$run/$marker" ] && [ ! -L "$run/$marker" ] &&
        [ "$(cat "$run/$marker" 2>/dev/null)" = "$run" ]
}

# Refuses to act on a run directory that start did not make.
need_ours() {
    ours || die "$run was not made by scripts/local-slurm.sh start (it has no $marker of its own); nothing was stopped or removed - set TAVRIGEN_SLURM_DIR to the cluster's run directory"
}

# True if process $1 carries this run dir's marker in its environment.
marked() {
    { tr '\0' '\n' <"/proc/$1/environ"; } 2>/dev/null | grep -qxF "TAVRIGEN_SLURM_CLUSTER=$run"
}

# The process id in DAEMON's pid file if that process still runs and is this cluster's (a pid
# file is no proof: the number may have passed to another process), else nothing.
live_pid() {
    [ -f "$run/pid/$1" ] || return 0
    pid=$(cat "$run/pid/$1")
    case $pid in '' | *[!0-9]*) return 0 ;; esac
    if kill -0 "$pid" 2>/dev/null && marked "$pid"; then echo "$pid"; fi
}

running_count() {
    count=0
    for d in $daemons; do
        if [ -n "$(live_pid "$d")" ]; then count=$((count + 1)); fi
    done
    echo "$count"
}

# Every process that carries this run dir's marker in its environment: the daemons and the
# slurmstepd processes they start, which do not stay their children, so the marker, not the
# process tree, says what belongs to this cluster. Only launch sets the marker.
marked_pids() {
    for p in /proc/[0-9]*; do
        pid=${p#/proc/}
        [ "$pid" = "$$" ] && continue
        if marked "$pid"; then echo "$pid"; fi
    done
}

# True if some socket listens on TCP port $1 (read from /proc, so no tool is needed).
port_busy() {
    hex=$(printf '%04X' "$1")
    cat /proc/net/tcp /proc/net/tcp6 2>/dev/null | awk -v h=":$hex" '$2 ~ h"$" && $4 == "0A" { f = 1 } END { exit !f }'
}

next_free_port() {
    port=$1
    while port_busy "$port"; do port=$((port + 1)); done
    echo "$port"
}

# Waits until the command "$@" succeeds, each try cut off after 10 s, at most $patience seconds in
# all; WHAT names it in the error.
wait_for() {
    what=$1
    shift
    deadline=$(($(date +%s) + patience))
    until timeout 10 "$@" >/dev/null 2>&1; do
        if [ "$(date +%s)" -ge "$deadline" ]; then
            die "$what did not come up within $patience s"
        fi
        sleep 0.25
    done
}

# Starts a daemon in its own session, in the foreground as far as it is concerned, so that its
# process id is known; the marker travels in its environment to everything it starts.
launch() {
    name=$1
    shift
    TAVRIGEN_SLURM_CLUSTER=$run SLURM_CONF=$run/etc/slurm.conf setsid "$@" </dev/null >>"$run/log/$name.out" 2>&1 &
    echo $! >"$run/pid/$name"
}

usage_text() {
    cat <<EOF
The cluster "$cluster" runs; its files are in $run. To use it from this shell:

    export SLURM_CONF=$run/etc/slurm.conf
    export USER=\${USER:-$(id -un)}

then e.g. \`sinfo\`, \`sbatch --wrap hostname\`, or the workflow:
    snakemake -s workflow/Snakefile --slurm --profile workflow/profiles/slurm ...
Jobs go to the partition "debug" under the account "$account". Stop it with: scripts/local-slurm.sh stop
EOF
}

write_configs() {
    cpus=$(nproc)
    mem=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)
    # Leave the system some memory: the node offers what jobs may ask for.
    mem=$((mem * 9 / 10))
    cat >"$run/etc/slurm.conf" <<EOF
# One-node cluster made by scripts/local-slurm.sh; everything under $run.
ClusterName=$cluster
SlurmctldHost=$(hostname)(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$run/munge/munge.socket
CredType=cred/munge
StateSaveLocation=$run/state
SlurmdSpoolDir=$run/spool
SlurmctldPidFile=$run/pid/slurmctld.pid
SlurmdPidFile=$run/pid/slurmd.pid
SlurmctldLogFile=$run/log/slurmctld.log
SlurmdLogFile=$run/log/slurmd.log
# No cgroups here: processes are tracked through /proc, tasks are not bound.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
MpiDefault=none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
SchedulerType=sched/backfill
ReturnToService=2
# Short intervals: a test cluster should hand out and clean up jobs quickly.
SchedulerParameters=sched_interval=1
MinJobAge=300
KillWait=5
AccountingStorageType=accounting_storage/slurmdbd
AccountingStorageHost=127.0.0.1
AccountingStoragePort=$dbd_port
# For slurmdbd this "password" is the munge socket that the commands and slurmctld use with it.
AccountingStoragePass=$run/munge/munge.socket
AccountingStorageEnforce=associations
NodeName=$node NodeHostname=$(hostname) NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem State=UNKNOWN
PartitionName=debug Nodes=$node Default=YES MaxTime=INFINITE State=UP
EOF
    cat >"$run/etc/slurmdbd.conf" <<EOF
# Accounting daemon of the cluster made by scripts/local-slurm.sh.
AuthType=auth/munge
AuthInfo=socket=$run/munge/munge.socket
DbdHost=localhost
DbdAddr=127.0.0.1
DbdPort=$dbd_port
SlurmUser=root
PidFile=$run/pid/slurmdbd.pid
LogFile=$run/log/slurmdbd.log
StorageType=accounting_storage/mysql
StorageHost=127.0.0.1
StoragePort=$db_port
StorageUser=slurm
StoragePass=slurm
StorageLoc=slurm_acct_db
EOF
    # slurmdbd refuses a configuration that others can read: it holds the database password.
    chmod 600 "$run/etc/slurmdbd.conf"
}

failed_start() {
    for f in "$run"/log/*; do
        [ -s "$f" ] || continue
        echo "--- last lines of $f:" >&2
        tail -n 15 "$f" >&2
    done
    stop >/dev/null 2>&1 || true
}

start() {
    case $run in /*) ;; *) die "TAVRIGEN_SLURM_DIR must be an absolute path, not $run" ;; esac
    if { [ -e "$run" ] || [ -L "$run" ]; } && ! ours; then
        die "$run exists and was not made by scripts/local-slurm.sh start; choose a TAVRIGEN_SLURM_DIR that does not exist yet"
    fi
    [ "$(id -u)" -eq 0 ] || die "start needs root (the daemons run as root)"
    for c in munged mariadbd mariadb-install-db mariadb slurmdbd slurmctld slurmd sacctmgr sinfo setsid; do
        command -v "$c" >/dev/null 2>&1 || die "$c is missing; run scripts/install-deps.sh --cluster"
    done
    if [ -e "$run" ] || [ -L "$run" ]; then
        alive=$(running_count)
        if [ "$alive" -eq 5 ]; then
            say "already running; reusing it"
            usage_text
            return 0
        fi
        die "$run exists but only $alive of the 5 daemons run; run scripts/local-slurm.sh stop first"
    fi
    export USER="${USER:-$(id -un)}"
    export SLURM_CONF="$run/etc/slurm.conf"

    # munged wants its directory writable by its owner only and open for others to pass. The run
    # directory is made here, not taken over: only then may stop remove it.
    mkdir -p "$(dirname "$run")"
    mkdir "$run" || die "cannot create $run"
    printf '%s\n' "$run" >"$run/$marker"
    chmod 755 "$run"
    mkdir -p "$run/etc" "$run/munge" "$run/db" "$run/tmp" "$run/state" "$run/spool" "$run/log" "$run/pid"
    chmod 755 "$run/munge"
    # If anything below fails, show the logs and take down what came up.
    trap 'failed_start' EXIT

    ctld_port=$(next_free_port "$first_port")
    slurmd_port=$(next_free_port $((ctld_port + 1)))
    dbd_port=$(next_free_port $((slurmd_port + 1)))
    db_port=$(next_free_port $((dbd_port + 1)))
    write_configs

    # Munge: a fresh key for this cluster only.
    dd if=/dev/urandom of="$run/munge/munge.key" bs=1024 count=1 2>/dev/null
    chmod 400 "$run/munge/munge.key"
    launch munged munged --foreground --force --key-file="$run/munge/munge.key" \
        --socket="$run/munge/munge.socket" --pid-file="$run/munge/munged.pid" \
        --log-file="$run/log/munged.log" --seed-file="$run/munge/munged.seed"
    wait_for munged test -S "$run/munge/munge.socket"

    # MariaDB on the loopback only, with this run dir as its whole world (--no-defaults keeps
    # /etc/mysql out).
    mariadb-install-db --no-defaults --user=root --datadir="$run/db" --tmpdir="$run/tmp" \
        --auth-root-authentication-method=socket --skip-test-db >"$run/log/mariadb-install.log" 2>&1 ||
        die "mariadb-install-db failed; see $run/log/mariadb-install.log"
    launch mariadbd mariadbd --no-defaults --user=root --datadir="$run/db" --tmpdir="$run/tmp" \
        --socket="$run/db/mysqld.sock" --port="$db_port" --bind-address=127.0.0.1 \
        --pid-file="$run/pid/mariadbd.pid.own" --log-error="$run/log/mariadb.log" \
        --innodb-buffer-pool-size=64M --skip-name-resolve
    wait_for MariaDB mariadb --no-defaults --socket="$run/db/mysqld.sock" -e "select 1"
    mariadb --no-defaults --socket="$run/db/mysqld.sock" <<EOF
CREATE USER 'slurm'@'127.0.0.1' IDENTIFIED BY 'slurm';
CREATE DATABASE slurm_acct_db;
GRANT ALL ON slurm_acct_db.* TO 'slurm'@'127.0.0.1';
EOF

    launch slurmdbd slurmdbd -D
    wait_for slurmdbd sacctmgr -n list cluster
    sacctmgr -i add cluster "$cluster" >/dev/null
    sacctmgr -i add account "$account" Cluster="$cluster" Description=local Organization=local >/dev/null
    sacctmgr -i add user "$USER" Account="$account" DefaultAccount="$account" Cluster="$cluster" >/dev/null

    launch slurmctld slurmctld -D -i
    wait_for slurmctld scontrol ping
    launch slurmd slurmd -D -N "$node"
    wait_for "the node" sh -c "sinfo -h -N -o %t -n $node | grep -qx idle"

    trap - EXIT
    say "started"
    usage_text
}

stop() {
    if [ ! -e "$run" ] && [ ! -L "$run" ]; then
        say "not running ($run does not exist)"
        return 0
    fi
    need_ours
    export SLURM_CONF="$run/etc/slurm.conf"
    if [ -n "$(live_pid slurmctld)" ]; then
        # Jobs end first, so that their steps do not outlive the node daemon.
        scancel --full --quiet --user=root >/dev/null 2>&1 || true
        scancel --full --quiet >/dev/null 2>&1 || true
        i=0
        while [ "$i" -lt 40 ] && [ -n "$(squeue -h -o %i 2>/dev/null)" ]; do
            sleep 0.25
            i=$((i + 1))
        done
    fi
    for d in slurmd slurmctld slurmdbd mariadbd munged; do
        pid=$(live_pid "$d")
        [ -n "$pid" ] || continue
        kill -TERM "$pid" 2>/dev/null || true
        i=0
        while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 60 ]; do
            sleep 0.25
            i=$((i + 1))
        done
        kill -KILL "$pid" 2>/dev/null || true
    done
    # Whatever is left of this cluster (slurmstepd, job processes) goes by its marker.
    left=$(marked_pids)
    if [ -n "$left" ]; then
        # shellcheck disable=SC2086  # one word per pid
        kill -KILL $left 2>/dev/null || true
        sleep 0.5
    fi
    left=$(marked_pids)
    [ -z "$left" ] || die "processes $left of this cluster did not end; $run is kept"
    for d in $made; do
        if [ -d "$run/$d" ] && [ ! -L "$run/$d" ]; then rm -rf "${run:?}/$d"; else rm -f "${run:?}/$d"; fi
    done
    rm -f "$run/$marker"
    # Anything else in it was put there by someone else: it stays, and so does the directory.
    if rmdir "$run" 2>/dev/null; then
        say "stopped; $run removed"
    else
        say "stopped; $run kept: it holds files that start did not make"
    fi
}

status() {
    if ours && [ "$(running_count)" -eq 5 ]; then
        usage_text
        return 0
    fi
    say "not running"
    return 1
}

case "${1:-}" in
start) start ;;
stop) stop ;;
status) status ;;
*)
    echo "usage: scripts/local-slurm.sh start|status|stop   (run dir: \$TAVRIGEN_SLURM_DIR, default /tmp/tavrigen-slurm)" >&2
    exit 2
    ;;
esac

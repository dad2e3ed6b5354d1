#!/bin/sh
# scripts/install-deps.sh -- installs the Debian packages that tavrigen needs, in groups, and only
# those that are missing, without the packages Debian merely recommends:
#
#   scripts/install-deps.sh [GROUP...]
#
#   (none)      what the programs need to build and run: a C++17 compiler, make, CMake,
#               pkg-config, GSL, zlib (gzip tables), nlohmann-json, cairo and a font for the figures
#   --tests     also what the tests need (scripts/test.sh): GoogleTest, Google Benchmark, MPFR
#               for the many-digit references, clang, clang-format and clang-tidy, clang's
#               fuzzing and sanitizer runtime, groff to check the man pages, python3-jsonschema,
#               pybind11 and numpy for the Python module
#   --fuzz      clang and its fuzzing runtime alone (part of --tests)
#   --workflow  also Snakemake and matplotlib for the batch workflow in workflow/
#   --cluster   also munge, MariaDB and SLURM, which scripts/local-slurm.sh makes a one-node
#               cluster of; their services are neither started nor enabled (local-slurm.sh
#               starts what it needs by hand, and stops it again)
#   --package   also what `dpkg-buildpackage -us -uc -b` needs to build the Debian packages
#
# The groups may be combined. Each group says what it installs before it does. Uses sudo only
# when not run as root.
set -e

run_packages="g++ make cmake pkg-config libgsl-dev zlib1g-dev nlohmann-json3-dev libcairo2-dev fonts-dejavu-core"
fuzz_packages="clang libclang-rt-dev"
test_packages="libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev clang clang-format clang-tidy libclang-rt-dev groff-base python3-jsonschema python3-pybind11 pybind11-dev python3-numpy"
workflow_packages="snakemake python3-matplotlib"
cluster_packages="munge slurmctld slurmd slurmdbd slurm-client mariadb-server"
package_packages="debhelper dpkg-dev fakeroot"
# The services the cluster packages bring (MariaDB also a socket that would start it), and one
# that MariaDB pulls in, disabled only when this script installed it.
cluster_services="munge mariadb mariadb.socket slurmctld slurmd slurmdbd"
pulled_services="rsync"

groups="run"
for option in "$@"; do
    case "$option" in
    --tests) groups="$groups tests" ;;
    --fuzz) groups="$groups fuzz" ;;
    --workflow) groups="$groups workflow" ;;
    --cluster) groups="$groups cluster" ;;
    --package) groups="$groups package" ;;
    *)
        echo "install-deps.sh: unknown option $option (known: --tests, --fuzz, --workflow, --cluster, --package)" >&2
        exit 1
        ;;
    esac
done

# missing PACKAGE...: those of the packages that are not installed.
missing() {
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            printf ' %s' "$p"
        fi
    done
}

as_root=""
need_root() {
    [ "$(id -u)" -eq 0 ] && return 0
    if command -v sudo >/dev/null 2>&1; then
        as_root="sudo"
        return 0
    fi
    echo "install-deps.sh: missing:$1; run this script as root or install sudo" >&2
    exit 1
}

updated=""
# install GROUP WHAT PACKAGE...: installs the missing ones of the packages, saying so.
install() {
    group=$1
    what=$2
    shift 2
    wanted=$(missing "$@")
    if [ -z "$wanted" ]; then
        echo "install-deps.sh: $group ($what): already installed"
        return 0
    fi
    need_root "$wanted"
    echo "install-deps.sh: $group ($what): installing$wanted"
    if [ -z "$updated" ]; then
        $as_root apt-get update -qq
        updated=yes
    fi
    # dpkg syncs every file it unpacks, which takes half the time of a first install. Skipping
    # that is safe when nothing installed is replaced (no upgrade in apt's plan): an install cut
    # short then leaves only new packages half-installed, which the next run installs again.
    io=""
    # shellcheck disable=SC2086  # one word per package
    if ! apt-get install -s --no-install-recommends $wanted 2>/dev/null | grep -q '^Inst [^ ]* \['; then
        io="-o DPkg::Options::=--force-unsafe-io"
    fi
    # Through env: sudo drops the caller's environment, and with it the frontend. The lock
    # timeout lets this wait for another apt run on a shared machine.
    # shellcheck disable=SC2086  # one word per package
    $as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        -o DPkg::Lock::Timeout=600 $io $wanted
}

# The cluster's daemons must not start on their own, now or at the next boot: policy-rc.d keeps
# the packages' scripts from starting them, and their units are disabled afterwards.
install_cluster() {
    wanted=$(missing $cluster_packages)
    if [ -z "$wanted" ]; then
        install cluster "munge, MariaDB and SLURM for scripts/local-slurm.sh" $cluster_packages
    else
        need_root "$wanted"
        for service in $pulled_services; do
            [ -z "$(missing "$service")" ] || cluster_services="$cluster_services $service"
        done
        policy=/usr/sbin/policy-rc.d
        made_policy=""
        if [ ! -e "$policy" ]; then
            printf '#!/bin/sh\n# Written by scripts/install-deps.sh while it installs; removed after.\nexit 101\n' |
                $as_root tee "$policy" >/dev/null
            $as_root chmod 755 "$policy"
            made_policy=yes
        fi
        status=0
        install cluster "munge, MariaDB and SLURM for scripts/local-slurm.sh" $cluster_packages || status=$?
        [ -z "$made_policy" ] || $as_root rm -f "$policy"
        [ "$status" -eq 0 ] || exit "$status"
    fi
    for service in $cluster_services; do
        if command -v systemctl >/dev/null 2>&1; then
            $as_root systemctl disable --quiet "$service" >/dev/null 2>&1 || true
        fi
        if [ -x "/etc/init.d/${service%.socket}" ] && [ "$service" = "${service%.socket}" ] &&
            command -v update-rc.d >/dev/null 2>&1; then
            $as_root update-rc.d "$service" disable >/dev/null 2>&1 || true
        fi
    done
    echo "install-deps.sh: cluster: the services $cluster_services are not enabled (scripts/local-slurm.sh starts them)"
}

for group in $groups; do
    case "$group" in
    run) install run "what the programs need to build and run" $run_packages ;;
    tests) install tests "what scripts/test.sh needs" $test_packages ;;
    fuzz) install fuzz "clang's fuzzing runtime" $fuzz_packages ;;
    workflow) install workflow "Snakemake and matplotlib for workflow/" $workflow_packages ;;
    cluster) install_cluster ;;
    package) install package "what dpkg-buildpackage needs" $package_packages ;;
    esac
done

#!/bin/sh
# scripts/install-deps.sh -- installs the Debian packages that tavrigen needs
# to build (GCC and clang), test, check the layout and benchmark; with --fuzz also clang and its runtime
# libraries (libFuzzer, the sanitizers) for the fuzz targets; with --workflow
# also Snakemake, matplotlib for the summary figure, and the SLURM, munge and
# MariaDB packages that scripts/local-slurm.sh makes a one-node cluster of.
# The options may be combined. Installs only what is missing; uses sudo only
# when not run as root.
set -e

packages="build-essential cmake pkg-config clang clang-format libgsl-dev zlib1g-dev libgtest-dev libgmock-dev libbenchmark-dev libmpfr-dev libcairo2-dev fonts-dejavu-core groff-base nlohmann-json3-dev python3-jsonschema"
packages="$packages python3-pybind11 pybind11-dev python3-numpy"  # the Python module (TAVRIGEN_PYTHON) and its tests
for option in "$@"; do
    case "$option" in
    --fuzz) packages="$packages clang libclang-rt-dev" ;;
    --workflow)
        packages="$packages snakemake python3-matplotlib munge slurmctld slurmd slurmdbd slurm-client mariadb-server"
        ;;
    *)
        echo "install-deps.sh: unknown option $option (known: --fuzz, --workflow)" >&2
        exit 1
        ;;
    esac
done

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done

if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "install-deps.sh: missing:$missing; run this script as root or install sudo" >&2
    exit 1
fi

echo "installing:$missing"
$as_root apt-get update -qq
# Through env: sudo drops the caller's environment, and with it the frontend.
# The lock timeout lets this wait for another apt run on a shared machine.
# shellcheck disable=SC2086  # one word per package
$as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq -o DPkg::Lock::Timeout=600 $missing

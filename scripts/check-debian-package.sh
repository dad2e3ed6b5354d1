#!/bin/sh
# scripts/check-debian-package.sh -- builds the Debian packages from the committed tree
# (dpkg-buildpackage -us -uc -b, in a temporary copy, so that nothing is written beside the
# checkout), installs them in a fresh minimal Debian made with debootstrap, and runs the programs
# there on the bundled examples; with the library's part installed, also builds the library's
# example against the installed copy through pkg-config. Needs root (debootstrap, chroot).
#
#   scripts/check-debian-package.sh [OUTDIR]
#
# The .deb files are left in OUTDIR (default: the temporary directory, removed at the end).
# TAVRIGEN_DEBIAN_ROOT=DIR uses DIR, a minimal Debian made before, instead of a new one; it is
# copied, never changed. Installs what the build needs (scripts/install-deps.sh --package).
set -eu
cd "$(dirname "$0")/.."
src=$(pwd)
[ "$(id -u)" -eq 0 ] || {
    echo "check-debian-package.sh: needs root (debootstrap and chroot)" >&2
    exit 1
}
say() { echo "check-debian-package.sh: $*"; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tavrigen-deb.XXXXXX")
root=$work/root
cleanup() {
    umount "$root/proc" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

sh scripts/install-deps.sh --package
command -v debootstrap >/dev/null 2>&1 || {
    say "installing debootstrap"
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap
}

version=$(dpkg-parsechangelog -l debian/changelog -S Version)
tree=$work/tavrigen-$version
mkdir -p "$tree"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git archive HEAD | tar -x -C "$tree"
else
    tar -C "$src" --exclude='./build*' -cf - . | tar -x -C "$tree"
fi
say "building the packages of tavrigen $version"
(cd "$tree" && dpkg-buildpackage -us -uc -b) >"$work/build.log" 2>&1 || {
    tail -n 30 "$work/build.log" >&2
    echo "check-debian-package.sh: dpkg-buildpackage failed (log above)" >&2
    exit 1
}
debs=$(cd "$work" && ls ./*.deb | grep -v dbgsym)
say "built: $(echo "$debs" | tr '\n' ' ')"

if [ -n "${TAVRIGEN_DEBIAN_ROOT:-}" ]; then
    say "copying the minimal Debian in $TAVRIGEN_DEBIAN_ROOT"
    cp -a "$TAVRIGEN_DEBIAN_ROOT" "$root"
else
    # The release and the mirror this machine's apt uses.
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    mirror=$(apt-cache policy 2>/dev/null | awk -v c="$codename/main" '$2 ~ /^http/ && $3 == c {print $2; exit}')
    [ -n "$mirror" ] || {
        echo "check-debian-package.sh: no Debian mirror for $codename in apt's policy" >&2
        exit 1
    }
    say "making a minimal Debian $codename from $mirror"
    debootstrap --variant=minbase "$codename" "$root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
        tail -n 10 "$work/debootstrap.log" >&2
        exit 1
    }
    cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
fi
mount -t proc proc "$root/proc"
mkdir -p "$root/tmp/debs" "$root/tmp/check"
for deb in $debs; do cp "$work/$deb" "$root/tmp/debs/"; done
cp examples/tree20.nwk examples/gfs20.txt "$root/tmp/check/"
cp -r examples/named "$root/tmp/check/named"
[ ! -d examples/library ] || cp -r examples/library "$root/tmp/check/library"

say "installing the packages in the minimal Debian"
chroot "$root" sh -c 'apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
    --no-install-recommends /tmp/debs/*.deb' >"$work/install.log" 2>&1 || {
    tail -n 20 "$work/install.log" >&2
    exit 1
}

say "running the installed programs"
# shellcheck disable=SC2016  # expanded inside the chroot
chroot "$root" sh -eu -c '
cd /tmp/check
export GSL_RNG_TYPE=mt19937 GSL_RNG_SEED=1
for p in tavrigen tavrigen-prep tavrigen-plot tavrigen-combine; do
    command -v $p >/dev/null || { echo "$p is not installed"; exit 1; }
    [ -f /usr/share/man/man1/$p.1.gz ] || { echo "the man page of $p is not installed"; exit 1; }
done
tavrigen --version | head -n 1
mkdir run && cd run
tavrigen ../tree20.nwk ../gfs20.txt 20 -q 100 >out.txt
grep "parameters for neutral evolution" out.txt
[ -s tavrigen_estimatedparameters.txt ] && [ -s tavrigen_pvalue.txt ] && [ -s sims/chis.sim ]
tavrigen-plot ../tree20.nwk ../gfs20.txt 20 --out fit.png >/dev/null
[ "$(head -c 4 fit.png | od -An -c | tr -d " ")" = "211PNG" ]
cd .. && tavrigen-prep named/gene_presence_absence.Rtab named/tree.nwk --out prepared >/dev/null
[ -s prepared/tree.nwk ] && [ -s prepared/gfs.txt ]
echo "programs: ok"
' || {
    echo "check-debian-package.sh: the installed programs failed (above)" >&2
    exit 1
}

# The library's part, when the install has one: a program of one's own built against it.
if chroot "$root" sh -c 'ls /usr/lib/*/pkgconfig/tavrigen.pc' >/dev/null 2>&1 && [ -d examples/library ]; then
    say "building examples/library against the installed library"
    chroot "$root" sh -c 'DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        g++ pkg-config' >>"$work/install.log" 2>&1
    # shellcheck disable=SC2016  # expanded inside the chroot
    chroot "$root" sh -eu -c '
cd /tmp/check
g++ -std=c++17 -o fit_rates library/*.cpp $(pkg-config --cflags --libs tavrigen)
./fit_rates tree20.nwk gfs20.txt 20
' || {
        echo "check-debian-package.sh: the library's example did not build or run against the package" >&2
        exit 1
    }
else
    say "no library part in the install (no tavrigen.pc): libtavrigen-dev holds its documentation only"
fi

if [ $# -ge 1 ]; then
    mkdir -p "$1"
    for deb in $debs; do cp "$work/$deb" "$1/"; done
    say "packages left in $1"
fi
say "passed"

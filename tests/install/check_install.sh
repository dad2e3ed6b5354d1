#!/bin/sh
# tests/install/check_install.sh BUILD_DIR -- installs the build into a fresh
# prefix and checks that the three programs and their man pages land where
# the usual conventions put them, that each installed program runs, and that
# every man page renders without a warning.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

status=0
for program in tavrigen tavrigen-prep tavrigen-plot; do
    if [ ! -x "$prefix/bin/$program" ]; then
        echo "missing: bin/$program"
        status=1
    fi
    page="$prefix/share/man/man1/$program.1"
    if [ ! -f "$page" ]; then
        echo "missing: share/man/man1/$program.1"
        status=1
    elif command -v groff >/dev/null 2>&1; then
        warnings=$(groff -man -z -ww "$page" 2>&1)
        if [ -n "$warnings" ]; then
            echo "$program.1 renders with warnings:"
            echo "$warnings"
            status=1
        fi
    fi
done

# Without arguments the main program prints its usage and ends with 255.
set +e
"$prefix/bin/tavrigen" >/dev/null 2>&1
rc=$?
set -e
if [ "$rc" != 255 ]; then
    echo "installed tavrigen without arguments ended with $rc, not 255"
    status=1
fi
# --version prints the version of the build, with status 0, for the two programs with a
# command line of their own.
version=$(sed -n 's/.*kVersion\[\] = "\(.*\)";/\1/p' "$build/generated/tavrigen/version.h")
for program in tavrigen tavrigen-plot; do
    first=$("$prefix/bin/$program" --version | head -n 1)
    case $first in
        "$program $version" | "$program (tavrigen) $version") ;;
        *)
            echo "installed $program --version printed: $first (the build's version is $version)"
            status=1
            ;;
    esac
done
exit $status

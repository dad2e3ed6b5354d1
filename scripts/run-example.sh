#!/bin/sh
# scripts/run-example.sh -- runs the full analysis on the bundled 20-genome example (examples/) in
# run-example/, where the result files and sims/ land. Extra arguments are passed on as options,
# e.g. scripts/run-example.sh -n -g 1.5
set -e
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$root/build/tavrigen
if [ ! -x "$bin" ]; then
    echo "run-example.sh: $bin not found; build first: cmake -S . -B build && cmake --build build -j" >&2
    exit 1
fi
# The program writes the simulated statistics into sims/ but does not create it.
mkdir -p "$root/run-example/sims"
cd "$root/run-example"
exec "$bin" ../examples/tree20.nwk ../examples/gfs20.txt 20 "$@"

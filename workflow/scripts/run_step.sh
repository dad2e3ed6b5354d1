#!/bin/sh
# workflow/scripts/run_step.sh -- runs one step of one data set and records how it went, so that a
# bad data set ends with its reason on record instead of stopping the others.
#
#   run_step.sh STATUS LOG STEP DIR COMMAND [NEED...]
#
# Each NEED is the status file of an earlier step, one argument each (paths may hold blanks or
# wildcard characters: they are never split or globbed). If one of them
# records a failure, COMMAND is not run and that failure is copied to STATUS. Otherwise COMMAND is
# run by sh in DIR, its standard output and error go to LOG, and STATUS gets one line: "ok", or
# "failed", a tab and the reason: STEP, the tool's first ERROR line (else the last line it
# printed) and the exit status. Exits non-zero only when STATUS cannot be written.
set -u
status=$1
log=$2
step=$3
dir=$4
command=$5
shift 5

record() {
    mkdir -p "$(dirname "$status")"
    printf '%s\n' "$1" >"$status.tmp" && mv "$status.tmp" "$status"
}

for need in "$@"; do
    if ! head -n 1 "$need" 2>/dev/null | grep -qx ok; then
        if [ -s "$need" ]; then
            record "$(head -n 1 "$need")"
        else
            record "$(printf 'failed\t%s: %s is missing' "$step" "$need")"
        fi
        exit $?
    fi
done

mkdir -p "$(dirname "$log")"
log=$(cd "$(dirname "$log")" && pwd)/$(basename "$log")
(cd "$dir" && sh -c "$command") >"$log" 2>&1
code=$?
if [ "$code" -eq 0 ]; then
    record ok
    exit $?
fi
reason=$(grep -m 1 'ERROR' "$log" | tr '\t' ' ')
[ -n "$reason" ] || reason=$(grep -v '^[[:space:]]*$' "$log" | tail -n 1 | tr '\t' ' ')
[ -n "$reason" ] || reason="no output"
record "$(printf 'failed\t%s: %s (exit status %s)' "$step" "$reason" "$code")"

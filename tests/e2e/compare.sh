# tests/e2e/compare.sh -- the comparisons that every end-to-end runner makes, sourced by
# tests/e2e/run_case.sh and tests/prep/run_case.sh. The runner sets $name (the case) before
# calling them; they set $failed to 1 on the first difference and go on, so one run reports all.

failed=0
fail() {
    echo "FAIL $name: $1"
    failed=1
}
# show_diff WANT GOT LABEL: a unified diff, cut short for long simulation files.
show_diff() {
    diff -u --label "expected $3" --label "actual $3" "$1" "$2" | head -n 100
}

# compare_streams_and_status EXPECTED GOT STATUS: EXPECTED/stdout and EXPECTED/stderr against
# GOT/stdout and GOT/stderr byte for byte, and EXPECTED/status against STATUS.
compare_streams_and_status() {
    for stream in stdout stderr; do
        if [ ! -f "$1/$stream" ]; then
            fail "expected/$stream is missing"
        elif ! cmp -s "$1/$stream" "$2/$stream"; then
            fail "$stream differs"
            show_diff "$1/$stream" "$2/$stream" "$stream"
        fi
    done
    if [ ! -f "$1/status" ]; then
        fail "expected/status is missing"
    else
        want=$(tr -d ' \t\r\n' <"$1/status")
        if [ "$3" != "$want" ]; then
            fail "exit status is $3, expected $want"
        fi
    fi
}

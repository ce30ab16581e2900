#!/usr/bin/env bash
# scripts/lib/progress.sh: a long command's console shows, while it runs, what it waits for
# (its log's last line), and its status comes back; its output goes to the log only.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
# shellcheck source=scripts/lib/progress.sh
source "$root/scripts/lib/progress.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "progress_test: FAILED: $*" >&2
    exit 1
}

# A wait that ends only once the console has told of it (or after 30 s, failing).
waits_until_told() {
    echo "compiling something"
    echo "setup-windows: waiting for another build of 0123abcd"
    for _ in $(seq 300); do
        grep -q 'waiting for another build of 0123abcd' "$work/console" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}
status=0
PROGRESS_EVERY=1 run_with_progress "$work/log" "the Windows libraries" waits_until_told \
    >"$work/console" || status=$?
((status == 0)) || fail "the wait was never told on the console: $(cat "$work/console")"
grep -q '^      \.\.\. the Windows libraries: [0-9]* s - setup-windows: waiting for another build' \
    "$work/console" || fail "the progress line: $(cat "$work/console")"
grep -q 'compiling something' "$work/log" || fail "the output is not in the log"
! grep -q 'compiling something' "$work/console" || fail "the output reached the console"

# A failure's status comes back; a quick command prints no progress.
status=0
run_with_progress "$work/log" "failing" sh -c 'exit 3' >"$work/console" || status=$?
((status == 3)) || fail "the status of a failure: $status"
[[ ! -s $work/console ]] || fail "a quick command printed: $(cat "$work/console")"
echo "progress_test: passed"

# Sourced by the scripts: runs a long command with its output in a log while the console says,
# every few seconds, for how long it has run and what it is doing (the log's last line: a build
# step, or what it waits for, such as another build of the Windows libraries), so that a long
# step or a wait never looks hung.
#
# run_with_progress LOG WHAT COMMAND...: COMMAND's status; its output is appended to LOG.
# PROGRESS_EVERY sets the seconds between the lines (5).

run_with_progress() {
    local log=$1 what=$2
    shift 2
    local every=${PROGRESS_EVERY:-5} begun=$SECONDS next status=0 last
    next=$every
    "$@" </dev/null >>"$log" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        sleep 0.5
        if ((SECONDS - begun >= next)) && kill -0 "$pid" 2>/dev/null; then
            next=$((SECONDS - begun + every))
            # The newest line that says something; a terminal's width is enough of it.
            last=$(tail -c 4096 "$log" 2>/dev/null | tr '\r' '\n' | grep -v '^[[:space:]]*$' |
                tail -n 1 | cut -c 1-72) || true
            printf '      ... %s: %d s%s\n' "$what" "$((SECONDS - begun))" "${last:+ - $last}"
        fi
    done
    wait "$pid" || status=$?
    return "$status"
}

#!/usr/bin/env bash
# Time from process start to the first painted frame: the launcher against a bare frameless
# window showing the same picture, under Xvfb (run by scripts/bench startup).
# Usage: bench/startup.sh [--windows] [--rounds N]   (VESTREL_BUILD_DIR: the Release build, as
# scripts/bench sets it; --windows: vestrel.exe against a bare Win32 window, under Wine)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${VESTREL_BUILD_DIR:-$here/../build/bench}
if [[ ${1:-} == --windows ]]; then
    shift
    exec python3 "$here/startup.py" --wine --launcher "$dir/app/win32/vestrel.exe" \
        --bare "$dir/bench/bench_startup_bare_win32.exe" "$@"
fi
exec python3 "$here/startup.py" --launcher "$dir/app/vestrel" \
    --bare "$dir/bench/bench_startup_bare" "$@"

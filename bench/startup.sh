#!/usr/bin/env bash
# Time from process start to the first painted frame: the launcher against a bare frameless
# window showing the same picture, under Xvfb (run by scripts/bench startup).
# Usage: bench/startup.sh [--rounds N]   (VESTREL_BUILD_DIR: the Release build, as
# scripts/bench sets it)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dir=${VESTREL_BUILD_DIR:-$here/../build/bench}
exec python3 "$here/startup.py" --launcher "$dir/app/vestrel" \
    --bare "$dir/bench/bench_startup_bare" "$@"

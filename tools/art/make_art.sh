#!/usr/bin/env bash
# Regenerates the launcher's pictures in resources/ with vestrel-make-art.
# Usage: tools/art/make_art.sh [BUILD_DIR]   (default build/main, configured if missing)
set -euo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build/main}
if [[ ! -f $dir/build.ninja ]]; then
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$dir" --target vestrel-make-art
QT_QPA_PLATFORM=offscreen "$dir/tools/art/vestrel-make-art" resources

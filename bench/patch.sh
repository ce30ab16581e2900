#!/usr/bin/env bash
# Patch benchmark (see bench/patch.cpp): builds the launcher executable at two adjacent commits
# that change its code (kept under build/bench-data/patch), starts nginx on 127.0.0.1 (own
# prefix and pid file, stopped at the end whatever happens) over the benchmark's update
# folders, and runs bench_patch.
# Run through: scripts/bench patch
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${VESTREL_BUILD_DIR:-$root/build/bench}
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

for tool in nginx zstd 7zz git; do
    command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || {
        echo "bench patch: $tool is missing (scripts/setup installs it)" >&2
        exit 1
    }
done
# shellcheck source=SCRIPTDIR/nginx.bash
source "$here/nginx.bash"

data=$root/build/bench-data/patch
mkdir -p "$data"
# The newest commit that changed the launcher's code, and its parent.
newer=$(git -C "$root" log -1 --format=%h -- engine platform ui ui_model app)
older=$(git -C "$root" rev-parse --short "$newer^")
launcher_at() {  # commit: builds the Qt launcher of that commit once, prints its path
    local commit=$1 out=$data/vestrel-$1
    if [[ ! -x $out ]]; then
        local src=$data/src-$commit
        rm -rf "$src" && mkdir -p "$src"
        git -C "$root" archive "$commit" | tar -x -C "$src"
        cmake -S "$src" -B "$src/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
            -DVESTREL_BUILD_TESTS=OFF >"$src.configure.log" 2>&1 || { cat "$src.configure.log" >&2; exit 1; }
        cmake --build "$src/build" -j 6 --target vestrel >"$src.build.log" 2>&1 ||
            { tail -20 "$src.build.log" >&2; exit 1; }
        cp "$src/build/app/vestrel" "$out"
        rm -rf "$src"
    fi
    echo "$out"
}
echo "(b) the launcher at $older and $newer"
old_launcher=$(launcher_at "$older")
new_launcher=$(launcher_at "$newer")

# The work lands in a RAM-backed folder when there is room: what is measured is then the
# patching, not the disk's write-back, which other programs on the machine share.
work=$data/work
if [[ -d /dev/shm && -w /dev/shm ]] &&
    (($(df -Pk /dev/shm | awk 'NR == 2 { print $4 }') > 4 * 1024 * 1024)); then
    work=/dev/shm/vestrel-bench-patch
fi
mkdir -p "$work/www" "$work/nginx"
prefix=$work/nginx
stop_nginx() {
    stop_nginx_in "$prefix"
    rm -rf "$work"
}
trap stop_nginx EXIT INT TERM
# nginx's worker drops to this user; everything it serves must be readable by it.
chmod 755 "$work" "$work/www"
start_nginx "$prefix" "$work/www" patch
echo "load: $(uptime)"
"$build/bench/bench_patch" "$work" "http://127.0.0.1:$port/" "$old_launcher" "$new_launcher"
echo "load: $(uptime)"

#!/usr/bin/env bash
# Download benchmark: starts nginx on 127.0.0.1 (own prefix and pid file under a temporary
# folder, stopped at the end whatever happens), lays out a 1 GiB file and 2,000 files of
# 50 KiB, and runs bench_download, which times HTTPGetFile against the curl program on them.
# Run through: scripts/bench download
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${VESTREL_BUILD_DIR:-$here/../build/bench}
export no_proxy=127.0.0.1,localhost NO_PROXY=127.0.0.1,localhost

for tool in nginx curl; do
    command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || {
        echo "bench download: $tool is missing (scripts/setup installs it)" >&2
        exit 1
    }
done
# shellcheck source=SCRIPTDIR/nginx.bash
source "$here/nginx.bash"

work=$(mktemp -d "${TMPDIR:-/tmp}/vestrel-bench-download-XXXXXX")
prefix=$work/nginx
out=$work/out
stop_nginx() {
    stop_nginx_in "$prefix"
    rm -rf "$work" "$out"
}
trap stop_nginx EXIT INT TERM

# The downloads land in a RAM-backed folder when there is room: what is measured is then the
# download, not the disk's write-back, which other programs on the machine share.
if [[ -d /dev/shm && -w /dev/shm ]] &&
    (($(df -Pk /dev/shm | awk 'NR == 2 { print $4 }') > 3 * 1024 * 1024)); then
    out=$(mktemp -d /dev/shm/vestrel-bench-download-XXXXXX)
fi
mkdir -p "$prefix" "$work/www/small" "$out"
# nginx's worker drops to this user; everything it serves must be readable by it.
chmod 755 "$work" "$work/www"
echo "serving from $work, downloading to $out ($(df -PT "$out" | awk 'NR == 2 { print $2 }'))"
head -c 1073741824 /dev/zero | tr '\0' 'v' >"$work/www/big.bin"
head -c 51200 /dev/urandom >"$work/small.tmpl"
for i in $(seq -w 0 1999); do
    cp "$work/small.tmpl" "$work/www/small/f$i.7z"
done

start_nginx "$prefix" "$work/www" download
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/small/f0000.7z" && break
    sleep 0.1
done

# The worker's processor time shows how busy the machine is while it sends (see the bench).
BENCH_SERVER_PID=$(pgrep -P "$(cat "$prefix/nginx.pid")" | head -n 1 || true) \
    "$build/bench/bench_download" "http://127.0.0.1:$port/" "$out"

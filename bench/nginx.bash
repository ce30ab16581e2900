# nginx for the benchmarks that serve files over HTTP (sourced by bench/download.sh and
# bench/patch.sh): bench/nginx.conf filled in for a prefix of the caller's (pid file, logs and
# temporary folders all under it) and a free port on 127.0.0.1.

nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# start_nginx PREFIX ROOT NAME: serves ROOT; sets port. NAME is the benchmark, for messages.
start_nginx() {
    local prefix=$1 root=$2 name=$3
    for _ in $(seq 20); do
        port=$((20000 + RANDOM % 40000))
        sed -e "s|@PREFIX@|$prefix|g" -e "s|@PORT@|$port|g" -e "s|@ROOT@|$root|g" \
            -e "s|@USER@|$(id -un) $(id -gn)|g" "$(dirname "${BASH_SOURCE[0]}")/nginx.conf" \
            >"$prefix/nginx.conf"
        if "$nginx_bin" -p "$prefix" -c "$prefix/nginx.conf" -e "$prefix/error.log" 2>/dev/null; then
            return 0
        fi
    done
    echo "bench $name: nginx did not start" >&2
    cat "$prefix/error.log" >&2 || true
    exit 1
}

# stop_nginx_in PREFIX: ends the nginx started there, if any, and waits for it.
stop_nginx_in() {
    local prefix=$1
    if [[ -f $prefix/nginx.pid ]]; then
        kill "$(cat "$prefix/nginx.pid")" 2>/dev/null || true
        for _ in $(seq 50); do
            [[ -f $prefix/nginx.pid ]] || break
            sleep 0.1
        done
    fi
}

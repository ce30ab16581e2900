#!/usr/bin/env bash
# Network benchmark: the launcher's start-up against curl over a link like a player's.
#
# Two network namespaces of our own (server and client) are joined by bench_network_link, a
# user-space forwarder between two TUN devices (80 ms round trip, 200 Mbit/s; the kernel has no
# netem), addressed from 198.18.0.0/15. nginx in the server namespace serves a client published
# with vestrel-publish over HTTP/1.1 (port 80) and over HTTP/2 with TLS (port 443, certificate
# made for this run). The launcher (bench_network_driver: the real engine start-up) trusts that
# certificate through a CA bundle bind-mounted in a mount namespace of its own: the program is
# not changed. Cases, each printing a target line; name some to run only those:
#   many_files_vs_parallel_curl  2,000 files of 20-100 KiB over HTTP/1.1 against
#                                curl --parallel --parallel-max 8, medians of 5
#                                alternating rounds                         (goal <= 1.0)
#   many_files_vs_limit          the same over HTTP/2 against bytes / rate + 2 round trips
#                                                                           (goal <= 2.5)
#   resume_vs_curl               a 1 GiB archive whose connection is reset half way, against
#                                curl, then curl -C -, plus the unpacking alone (goal <= 1.1)
#   local_files_vs_curl          no link: 2,000 changed files end to end against curl's
#                                download alone, both inside the server namespace, medians
#                                of 5 alternating rounds                    (goal <= 2)
#   list_bytes_vs_plain          bytes the server sends for the signed 2,000-file list a
#                                start has not seen (precompressed beside it: brotli -q 11
#                                where nginx has its brotli module, and gzip -9), against
#                                the list's size                            (goal <= 0.5)
#   unchanged_start_bytes        bytes the server sends for the next start of the same
#                                folder, nothing changed                   (goal <= 2048)
#   unchanged_start_connections  connections that start opens              (goal <= 1)
#   mirror_failover_s            extra seconds of a start-up (2,000 files up to date, the list
#                                not kept) whose first update address refuses connections,
#                                against the working address alone, medians of 3 alternating
#                                rounds                                     (goal <= 1.0)
#   speed_limit_error            no link: 8 archives of 7.5 MB downloaded side by side under
#                                MaxDownloadKBps=2000 (30 s), the rate's distance from the limit
#                                                                           (goal <= 0.05)
#   eta_error                    the 2,000 files over HTTP/1.1 on the link: the time left the
#                                status line shows as the total bar passes 25, 50 and 75 % of
#                                the bytes against the time the run took from there, the largest
#                                relative error                             (goal <= 0.15)
# Everything it starts (namespaces, forwarder, relay, nginx, files) goes on any exit.
# Run through: scripts/bench network [CASE...]   (as root)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${VESTREL_BUILD_DIR:-$here/../build/bench}
link=$build/bench/bench_network_link
driver=$build/bench/bench_network_driver
publish=$build/tools/publish/vestrel-publish
export no_proxy=127.0.0.1,localhost,198.18.0.1 NO_PROXY=127.0.0.1,localhost,198.18.0.1
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY

all_cases=(many_files_vs_parallel_curl many_files_vs_limit resume_vs_curl local_files_vs_curl
    list_bytes_vs_plain unchanged_start_bytes unchanged_start_connections mirror_failover_s
    speed_limit_error eta_error)
cases=("$@")
((${#cases[@]})) || cases=("${all_cases[@]}")
for c in "${cases[@]}"; do
    [[ " ${all_cases[*]} " == *" $c "* ]] || { echo "bench network: no case '$c'" >&2; exit 2; }
done
if ((EUID != 0)); then
    echo "bench network: needs root (network namespaces)" >&2
    exit 1
fi
for tool in nginx curl openssl ip unshare gzip brotli; do
    command -v "$tool" >/dev/null || [[ -x /usr/sbin/$tool ]] || {
        echo "bench network: $tool is missing (scripts/setup installs it)" >&2
        exit 1
    }
done
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

RATE_MBIT=200
ONE_WAY_MS=40
LOCAL_ROUNDS=${VESTREL_LOCAL_ROUNDS:-5}  # alternating rounds of local_files_vs_curl
MANY_ROUNDS=${VESTREL_MANY_ROUNDS:-5}    # alternating rounds of many_files_vs_parallel_curl
SERVER=198.18.0.1
CLIENT=198.18.0.2
tag=$$
ns_server=vestrel-bench-srv-$tag
ns_client=vestrel-bench-cli-$tag
shm=/dev/shm
[[ -w $shm ]] || shm=${TMPDIR:-/tmp}
work=$(mktemp -d "$shm/vestrel-bench-network-XXXXXX")
pids=()

cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    if [[ -f $work/nginx/nginx.pid ]]; then
        kill "$(cat "$work/nginx/nginx.pid")" 2>/dev/null || true
    fi
    for pid in "${pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    for _ in $(seq 50); do
        [[ -f $work/nginx/nginx.pid ]] || break
        sleep 0.1
    done
    ip netns del "$ns_client" 2>/dev/null || true
    ip netns del "$ns_server" 2>/dev/null || true
    rm -rf "$work"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

in_server() { ip netns exec "$ns_server" "$@"; }
in_client() { ip netns exec "$ns_client" "$@"; }
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
# Three decimals: a ratio near its goal must not be rounded onto it (1.0048 is not <= 1.0).
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
target() { # name value op goal
    local met
    met=$(awk -v v="$2" -v g="$4" -v op="$3" \
        'BEGIN { print ((op == "<=" ? v <= g : v >= g) ? "met" : "missed") }')
    echo "target $1: $2 (goal $3 $4) $met"
}
# Starts a helper that prints "ready" once it serves; its pid joins the clean-up.
start_ready() { # log command...
    local log=$1
    shift
    "$@" >"$log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do
        grep -q ready "$log" 2>/dev/null && return 0
        sleep 0.05
    done
    echo "bench network: $* did not start" >&2
    cat "$log" >&2
    exit 1
}

# --- the client to publish --------------------------------------------------------------
echo "preparing files in $work"
mkdir -p "$work/many/data" "$work/big" "$work/www" "$work/nginx"
chmod 755 "$work" "$work/www"
# 2,000 files of 20-100 KiB of random bytes, the same sizes every run.
awk 'BEGIN { srand(15); for (i = 0; i < 2000; i++) printf "%04d %d\n", i, 20480 + int(rand() * 81920) }' |
    while read -r i size; do
        head -c "$size" /dev/urandom >"$work/many/data/f$i.bin"
    done
"$publish" --quiet --level 0 --startup '**' "$work/many" "$work/www/many" >/dev/null
many_bytes=$(find "$work/www/many" -name '*.7z' -printf '%s\n' | awk '{ s += $1 } END { print s }')
if [[ " ${cases[*]} " == *" resume_vs_curl "* ]]; then
    head -c 1073741824 /dev/urandom >"$work/big/big.bin"
    "$publish" --quiet --level 0 --startup '**' "$work/big" "$work/www/big" >/dev/null
    rm "$work/big/big.bin"
fi
# The same client signed, its list precompressed as an operator would serve it.
if [[ " ${cases[*]} " == *" unchanged_start_"* || " ${cases[*]} " == *" list_bytes_vs_plain "* ]]; then
    mkdir -p "$work/signed"
    public_key=$("$publish" --generate-key "$work/signed/secret.key" --no-password | tail -1)
    "$publish" --quiet --level 0 --startup '**' --key "$work/signed/secret.key" \
        "$work/many" "$work/www/signed" >/dev/null
    # vestrel-publish writes updates.lst.gz beside the list itself.
    brotli -q 11 -k "$work/www/signed/updates.lst"
fi
if [[ " ${cases[*]} " == *" speed_limit_error "* ]]; then
    mkdir -p "$work/limited/data"
    for i in 0 1 2 3 4 5 6 7; do
        head -c 7500000 /dev/urandom >"$work/limited/data/part$i.bin"
    done
    "$publish" --quiet --level 0 --startup '**' "$work/limited" "$work/www/limited" >/dev/null
fi
chmod -R a+rX "$work/www"

# --- namespaces, link and servers -------------------------------------------------------
ip netns add "$ns_server"
ip netns add "$ns_client"
ip -n "$ns_server" link set lo up
ip -n "$ns_client" link set lo up
start_ready "$work/link.log" "$link" link "$ns_server" vbs$tag "$ns_client" vbc$tag \
    "$RATE_MBIT" "$ONE_WAY_MS"
ip -n "$ns_server" addr add $SERVER peer $CLIENT dev vbs$tag
ip -n "$ns_client" addr add $CLIENT peer $SERVER dev vbc$tag
ip -n "$ns_server" link set vbs$tag up
ip -n "$ns_client" link set vbc$tag up

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
    -subj "/CN=$SERVER" -addext "subjectAltName=IP:$SERVER" \
    -keyout "$work/nginx/key.pem" -out "$work/nginx/cert.pem" 2>/dev/null
cat /etc/ssl/certs/ca-certificates.crt "$work/nginx/cert.pem" >"$work/ca-bundle.crt"
brotli_module=/usr/lib/nginx/modules/ngx_http_brotli_static_module.so
load_brotli="" brotli_static=""
if [[ -f $brotli_module ]]; then
    load_brotli="load_module $brotli_module;" brotli_static="brotli_static on;"
fi
sed -e "s|@PREFIX@|$work/nginx|g" -e "s|@ROOT@|$work/www|g" -e "s|@SERVER@|$SERVER|g" \
    -e "s|@USER@|$(id -un) $(id -gn)|g" -e "s|@LOAD_BROTLI@|$load_brotli|" \
    -e "s|@BROTLI_STATIC@|$brotli_static|" "$here/network_nginx.conf" >"$work/nginx/nginx.conf"
in_server "$nginx_bin" -p "$work/nginx" -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log"
for _ in $(seq 100); do
    in_client curl -s -o /dev/null "http://$SERVER/many/updates.lst" && break
    sleep 0.1
done

# The launcher in the client namespace. Over HTTPS it trusts this run's certificate, through
# a mount namespace of its own (about 20 ms, paid by HTTPS runs only: curl is not charged it).
run_launcher() { # game folder
    if grep -q '^UpdatesUrl=https:' "$1/updater.ini"; then
        in_client unshare -m --propagation private sh -c \
            'mount --bind "$1" /etc/ssl/certs/ca-certificates.crt && exec "$2" run "$3"' \
            sh "$work/ca-bundle.crt" "$driver" "$1"
    else
        in_client "$driver" run "$1"
    fi
}
game_folder() { # name updates-url [more updater.ini lines]
    local dir=$work/game-$1
    rm -rf "$dir"
    mkdir -p "$dir"
    printf '[main]\r\nNewsUrl=about:blank\r\nUpdatesUrl=%s\r\n%s' "$2" "${3:-}" >"$dir/updater.ini"
    echo "$dir"
}
# The server's log lines from line $1 on: "connection bytes request status".
log_since() { tail -n +"$1" "$work/nginx/access.log"; }
log_lines() { wc -l <"$work/nginx/access.log"; }
# One signed start and the next of the same folder, nothing changed between them: the
# launcher keeps the list it fetched in its data folder (XDG_CONFIG_HOME of its own).
signed_starts_done=0
signed_starts() {
    ((signed_starts_done)) && return 0
    signed_starts_done=1
    export XDG_CONFIG_HOME=$work/config-signed
    rm -rf "$XDG_CONFIG_HOME"
    game=$(game_folder signed "http://$SERVER/signed/" "PublicKey=$public_key"$'\r\n')
    local first=$(($(log_lines) + 1))
    timed t_first run_launcher "$game"
    report_launcher "first start (signed, everything fetched)" "$t_first"
    check_complete "$game"
    list_sent=$(log_since "$first" | awk '$3 == "\"GET" && $4 == "/signed/updates.lst" { s += $2 }
        END { print s + 0 }')
    local second=$(($(log_lines) + 1))
    timed t_second run_launcher "$game"
    report_launcher "second start (nothing changed)" "$t_second"
    log_since "$second" | sed 's/^/    server: /'
    unchanged_bytes=$(log_since "$second" | awk '{ s += $2 } END { print s + 0 }')
    unchanged_connections=$(log_since "$second" | awk '{ print $1 }' | sort -u | wc -l)
    unset XDG_CONFIG_HOME
}
# curl's config for the archives of the 2,000 files.
curl_list() { # base-url output-folder
    rm -rf "$2"
    mkdir -p "$2"
    for f in "$work"/many/data/*.bin; do
        local name=${f##*/}
        printf 'url = "%sdata/%s.7z"\noutput = "%s/%s.7z"\n' "$1" "$name" "$2" "$name"
    done >"$work/curl.cfg"
}
timed() { # variable command...: wall-clock seconds of the command into the variable
    local var=$1 start end
    shift
    start=$(now)
    "$@" >"$work/last.log" 2>&1 || true
    end=$(now)
    printf -v "$var" '%s' "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')"
}
report_launcher() { # label seconds
    local status
    status=$(sed -n 's/^status: //p' "$work/last.log")
    echo "  $1: $2 s (status \"$status\"$(grep -c '^message:' "$work/last.log" |
        awk '$1 > 0 { printf ", %d messages", $1 }'))"
}
check_complete() { # game folder
    local missing
    missing=$(cd "$work/many" && find data -name '*.bin' | while read -r f; do
        cmp -s "$f" "$1/$f" || echo "$f"
    done | wc -l)
    ((missing == 0)) || echo "  WARNING: $missing files not up to date"
}

rtt=$(awk -v d="$ONE_WAY_MS" 'BEGIN { print 2 * d / 1000 }')
echo "link: $RATE_MBIT Mbit/s, $ONE_WAY_MS ms each way; 2,000 archives, $many_bytes bytes"

for c in "${cases[@]}"; do
    case $c in
    many_files_vs_parallel_curl)
        # Alternating rounds compared by their medians: a round of either differs from the
        # next by about 1 % with the packets the link happens to lose. Each launcher round
        # starts with no kept list, as a player's first start of this release does (a kept
        # one would make the list a 304).
        curl_list "http://$SERVER/many/" "$work/curl-out"
        curl_times=() launcher_times=()
        for ((round = 0; round < MANY_ROUNDS; ++round)); do
            timed t_curl in_client curl -s --parallel --parallel-max 8 -K "$work/curl.cfg"
            curl_times+=("$t_curl")
            game=$(game_folder h1 "http://$SERVER/many/")
            export XDG_CONFIG_HOME=$work/config-many
            rm -rf "$XDG_CONFIG_HOME"
            timed t_launcher run_launcher "$game"
            unset XDG_CONFIG_HOME
            launcher_times+=("$t_launcher")
            check_complete "$game"
        done
        t_curl=$(median "${curl_times[@]}")
        t_launcher=$(median "${launcher_times[@]}")
        echo "  curl --parallel --parallel-max 8 (HTTP/1.1): $t_curl s (rounds: ${curl_times[*]})"
        report_launcher "launcher (HTTP/1.1)" "$t_launcher"
        echo "    (rounds: ${launcher_times[*]})"
        target many_files_vs_parallel_curl "$(ratio "$t_launcher" "$t_curl")" "<=" 1.0
        ;;
    many_files_vs_limit)
        limit=$(awk -v b="$many_bytes" -v r="$RATE_MBIT" -v t="$rtt" \
            'BEGIN { printf "%.3f", b * 8 / (r * 1e6) + 2 * t }')
        echo "  link limit: $limit s"
        game=$(game_folder h2 "https://$SERVER/many/")
        timed t_launcher run_launcher "$game"
        report_launcher "launcher (HTTP/2)" "$t_launcher"
        check_complete "$game"
        target many_files_vs_limit "$(ratio "$t_launcher" "$limit")" "<=" 2.5
        ;;
    resume_vs_curl)
        big_size=$(stat -c %s "$work/www/big/big.bin.7z")
        half=$((big_size / 2))
        start_ready "$work/cut1.log" ip netns exec "$ns_server" "$link" cut 81 8080 "$half"
        rm -f "$work/big-curl.7z"
        timed t_curl1 in_client curl -s -o "$work/big-curl.7z" "http://$SERVER:81/big/big.bin.7z"
        timed t_curl2 in_client curl -s -C - -o "$work/big-curl.7z" \
            "http://$SERVER:81/big/big.bin.7z"
        cmp -s "$work/big-curl.7z" "$work/www/big/big.bin.7z" ||
            echo "  WARNING: curl's resumed archive differs"
        mkdir -p "$work/unpacked"
        timed t_unpack "$driver" unpack "$work/big-curl.7z" "$work/unpacked"
        t_unpack=$(sed -n 's/^seconds //p' "$work/last.log")
        rm -rf "$work/big-curl.7z" "$work/unpacked"
        kill "${pids[-1]}" 2>/dev/null || true
        wait "${pids[-1]}" 2>/dev/null || true
        start_ready "$work/cut2.log" ip netns exec "$ns_server" "$link" cut 81 8080 "$half"
        echo "  curl (cut at $half bytes): $t_curl1 s, curl -C -: $t_curl2 s," \
            "unpacking alone: $t_unpack s"
        game=$(game_folder big "http://$SERVER:81/big/")
        timed t_launcher run_launcher "$game"
        report_launcher "launcher" "$t_launcher"
        rm -rf "$game"
        peer=$(awk -v a="$t_curl1" -v b="$t_curl2" -v c="$t_unpack" 'BEGIN { print a + b + c }')
        target resume_vs_curl "$(ratio "$t_launcher" "$peer")" "<=" 1.1
        ;;
    local_files_vs_curl)
        # A few seconds each, so taken in alternating rounds and compared by their medians:
        # one round of either swings by half with whatever else the machine is doing.
        curl_list "http://$SERVER/many/" "$work/curl-out"
        curl_times=() launcher_times=()
        for ((round = 0; round < LOCAL_ROUNDS; ++round)); do
            timed t_curl in_server curl -s -K "$work/curl.cfg"
            curl_times+=("$t_curl")
            game=$(game_folder local "http://$SERVER/many/")
            mkdir -p "$game/data"
            for f in "$work"/many/data/*.bin; do
                printf 'stale' >"$game/data/${f##*/}"
            done
            timed t_launcher in_server unshare -m --propagation private "$driver" run "$game"
            launcher_times+=("$t_launcher")
        done
        t_curl=$(median "${curl_times[@]}")
        t_launcher=$(median "${launcher_times[@]}")
        echo "  curl, no delay: $t_curl s (rounds: ${curl_times[*]})"
        report_launcher "launcher, no delay" "$t_launcher"
        echo "    (rounds: ${launcher_times[*]})"
        check_complete "$game"
        target local_files_vs_curl "$(ratio "$t_launcher" "$t_curl")" "<=" 2.0
        ;;
    list_bytes_vs_plain)
        signed_starts
        list_size=$(stat -c %s "$work/www/signed/updates.lst")
        echo "  the list: $list_size bytes, sent as $list_sent bytes"
        target list_bytes_vs_plain "$(ratio "$list_sent" "$list_size")" "<=" 0.5
        ;;
    unchanged_start_bytes)
        signed_starts
        target unchanged_start_bytes "$unchanged_bytes" "<=" 2048
        ;;
    unchanged_start_connections)
        signed_starts
        target unchanged_start_connections "$unchanged_connections" "<=" 1
        ;;
    mirror_failover_s)
        # Nothing listens on port 82 of the server: the first address is refused at once.
        one_times=() two_times=()
        for ((round = 0; round < 3; ++round)); do
            for setup in one two; do
                if [[ $setup == one ]]; then
                    game=$(game_folder mirror-one "http://$SERVER/many/")
                else
                    game=$(game_folder mirror-two "http://$SERVER:82/many/ http://$SERVER/many/")
                fi
                cp -r "$work/many/data" "$game/"
                export XDG_CONFIG_HOME=$work/config-mirror
                rm -rf "$XDG_CONFIG_HOME"
                timed t_start run_launcher "$game"
                unset XDG_CONFIG_HOME
                grep -q '^message:' "$work/last.log" && echo "  WARNING: $(grep '^message:' "$work/last.log")"
                if [[ $setup == one ]]; then one_times+=("$t_start"); else two_times+=("$t_start"); fi
            done
        done
        t_one=$(median "${one_times[@]}")
        t_two=$(median "${two_times[@]}")
        echo "  the working address alone: $t_one s (rounds: ${one_times[*]})"
        echo "  a refusing address first: $t_two s (rounds: ${two_times[*]})"
        target mirror_failover_s "$(awk -v a="$t_two" -v b="$t_one" 'BEGIN { printf "%.3f", a - b }')" "<=" 1.0
        ;;
    speed_limit_error)
        limit_bytes=2000000
        limited_bytes=$(find "$work/www/limited" -name '*.7z' -printf '%s\n' |
            awk '{ s += $1 } END { print s }')
        game=$(game_folder limited "http://$SERVER/limited/")
        printf 'MaxDownloadKBps=%d\r\n' $((limit_bytes / 1000)) >>"$game/updater.ini"
        in_server unshare -m --propagation private "$driver" run "$game" >"$work/last.log" 2>&1
        t_launcher=$(sed -n 's/^seconds //p' "$work/last.log")
        rate=$(awk -v b="$limited_bytes" -v t="$t_launcher" 'BEGIN { printf "%.0f", b / t }')
        echo "  8 archives, $limited_bytes bytes under a limit of $limit_bytes B/s:" \
            "$t_launcher s, $rate B/s"
        for f in "$work"/limited/data/*.bin; do
            cmp -s "$f" "$game/data/${f##*/}" || echo "  WARNING: ${f##*/} not up to date"
        done
        target speed_limit_error "$(awk -v r="$rate" -v l="$limit_bytes" \
            'BEGIN { d = (r - l) / l; printf "%.3f", d < 0 ? -d : d }')" "<=" 0.05
        ;;
    eta_error)
        game=$(game_folder eta "http://$SERVER/many/")
        timed t_launcher run_launcher "$game"
        report_launcher "launcher (HTTP/1.1)" "$t_launcher"
        check_complete "$game"
        end=$(sed -n 's/^seconds //p' "$work/last.log")
        # The first text at or past each quarter of the bytes that shows a time left.
        worst=$(awk -v end="$end" '
            function shown(text,   m) {
                if (text ~ /less than a second left/) return 0.5
                if (match(text, /[0-9]+ h [0-9]+ min left/)) {
                    split(substr(text, RSTART, RLENGTH), m, " "); return m[1] * 3600 + m[3] * 60 }
                if (match(text, /[0-9]+ h left/)) {
                    split(substr(text, RSTART, RLENGTH), m, " "); return m[1] * 3600 }
                if (match(text, /[0-9]+ min left/)) {
                    split(substr(text, RSTART, RLENGTH), m, " "); return m[1] * 60 }
                if (match(text, /[0-9]+ s left/)) {
                    split(substr(text, RSTART, RLENGTH), m, " "); return m[1] }
                return -1
            }
            $1 == "at" && $5 == "text:" {
                split($4, bar, "/"); if (bar[2] != 1000) next
                text = $0; sub(/^.* text: /, "", text); left = shown(text); if (left < 0) next
                for (q = 250; q <= 750; q += 250) {
                    if (!(q in seen) && bar[1] >= q) {
                        seen[q] = 1; actual = end - $2; error = (left - actual) / actual
                        if (error < 0) error = -error
                        printf "  at %d%% of the bytes (%.2f s): shown %s s, actual %.2f s, error %.3f\n",
                            q / 10, $2, left, actual, error > "/dev/stderr"
                        if (error > worst) worst = error
                    }
                }
            }
            END { if (length(seen) < 3) print "missing"; else printf "%.3f", worst }
        ' "$work/last.log")
        target eta_error "$worst" "<=" 0.15
        ;;
    esac
done

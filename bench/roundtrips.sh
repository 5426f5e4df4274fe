#!/usr/bin/env bash
# Round trips per command, Calvanta against curl, over a link with a round trip of 100 ms.
#
# A private network namespace is made whose loopback delays every packet by DELAY_MS, so that a
# round trip takes twice that: with netem where the kernel has it, else with a packet queue
# (iptables' NFQUEUE hands each packet to bench/delay_queue.cpp, which lets it pass DELAY_MS
# later). The
# servers and both sides run inside the namespace and nothing leaves it. The namespace is removed at the end, and every process of the run goes with its private
# process namespace. Work, on each server:
#   test      "Test Connection"             against curl -I (login only)
#   refresh   "Refresh List" of FILES files against curl's listing of the folder
#   upload    one upload of 64 KiB          against curl -T
#   download  one download of 64 KiB        against curl -o
# Each figure is the median of ROUNDS rounds (each side once per round, Calvanta first in odd
# rounds), printed in round trips (seconds / round trip), with the ratio to curl. Calvanta's side
# is the command alone (bench/transfer_bench.cpp: the same command code and waits as the window);
# curl's is its whole process, whose start takes a few milliseconds (below 0.1 round trip).
# curl asks for TLS as the program does (--ssl: TLS when offered, at most TLS 1.2).
#
# Servers: vsftpd and vsftpd with TLS (the tests' fixture), pyftpdlib plain and with TLS (the
# tests' script), and proftpd when bench/run.sh has unpacked it below BUILD_DIR or build-bench.
# Needs root (the namespace; vsftpd logs in a system user). Installs iptables and
# libnetfilter-queue-dev when missing.
# Usage: bench/roundtrips.sh [BUILD_DIR]   (default build)
# Environment: ROUNDS=5 DELAY_MS=50 FILES=200 SERVERS="vsftpd vsftpd-tls pyftpdlib pyftpdlib-tls
#              proftpd" WORK="test refresh upload download"
#              PROGRAM=BUILD_DIR/bench/calvanta_transfer_bench (another build's, to compare two)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$repo/build}")
# The delay is one way's: a round trip of 100 ms, the link the counts were first taken on.
rounds=${ROUNDS:-5} delay_ms=${DELAY_MS:-50} files=${FILES:-200}
servers=${SERVERS:-vsftpd vsftpd-tls pyftpdlib pyftpdlib-tls proftpd}
works=${WORK:-test refresh upload download}

if [[ $(id -u) -ne 0 ]]; then
    echo "bench/roundtrips.sh needs root (a network namespace, vsftpd's system user)" >&2
    exit 1
fi

# ---------------------------------------------------------------------------------------------
# Outside: build, then the namespace with its slow loopback, then this script again inside it.
if [[ -z ${CALVANTA_RTT_INSIDE:-} ]]; then
    "$repo/scripts/install-deps.sh" iptables libnetfilter-queue-dev
    cmake -S "$repo" -B "$build" -DCALVANTA_BENCH=ON >/dev/null
    cmake --build "$build" -j2 --target calvanta_transfer_bench calvanta_vsftpd_launcher \
        calvanta_bench_measure calvanta_delay_queue >/dev/null
    ns=calvanta-rtt-$$
    ip netns add "$ns"
    trap 'ip netns delete "$ns"' EXIT
    ip -n "$ns" link set lo up
    # The whole run is bounded; its processes end with its process namespace.
    CALVANTA_RTT_INSIDE=1 timeout 3600 ip netns exec "$ns" \
        unshare --pid --fork --mount-proc -- "$0" "$build"
    exit
fi

# ---------------------------------------------------------------------------------------------
# Inside.
# shellcheck source=bench/servers.sh
source "$repo/bench/servers.sh"
bin=$build/bench
program=${PROGRAM:-$bin/calvanta_transfer_bench}
work=$(mktemp -d /tmp/calvanta-rtt-XXXXXX)
chmod 755 "$work"
launcher_fd=
queue_pid=
cleanup() {
    if [[ -n $launcher_fd ]]; then exec 3>&-; fi
    if [[ -n $queue_pid ]]; then kill "$queue_pid" 2>/dev/null || true; fi
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
rtt=$(awk -v d="$delay_ms" 'BEGIN { print 2 * d / 1000 }')
# Every packet crosses the loopback once on its way: a round trip is twice the delay.
if ! tc qdisc add dev lo root netem delay "${delay_ms}ms" limit 100000 2>/dev/null; then
    "$bin/calvanta_delay_queue" 0 "$delay_ms" 3600 >"$work/queue.out" &
    queue_pid=$!
    for _ in $(seq 50); do grep -q ready "$work/queue.out" && break; sleep 0.1; done
    grep -q ready "$work/queue.out" || { echo "the delay queue did not start" >&2; exit 1; }
    iptables-legacy -A OUTPUT -o lo -j NFQUEUE --queue-num 0
fi
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

head -c 65536 /dev/urandom >"$work/book.xls"
mkdir -p "$work/dl"

# Starts a server (the tests' fixtures through the launcher, or proftpd); sets port, user,
# password, root and server_pid. Its files: src/book.xls, many$files/ (half of the names
# spreadsheets), up/.
start_server() {
    local kind=$1
    if [[ $kind == proftpd ]]; then
        start_proftpd
    else
        local arg=
        case $kind in
            vsftpd-tls) arg=tls ;;
            pyftpdlib) arg=py ;;
            pyftpdlib-tls) arg=py:tls ;;
        esac
        start_launcher "$work" "$arg" || { echo "$kind did not start" >&2; return 1; }
        server_pid=$launcher_pid launcher_fd=3
        port=$PORT user=$USER password=$PASSWORD root=$ROOT
    fi
    mkdir -p "$root/src" "$root/up"
    cp "$work/book.xls" "$root/src/book.xls"
    make_listing_folder "$root/many$files" "$files"
    chown -R "$(stat -c %u:%g "$root")" "$root"
}

stop_server() {
    if [[ -n $launcher_fd ]]; then
        exec 3>&-
        launcher_fd=
    else
        kill "$server_pid" 2>/dev/null || true
    fi
    wait "$server_pid" 2>/dev/null || true
}

# proftpd as bench/run.sh unpacks and configures it, with a virtual user owning the folder.
start_proftpd() {
    local pkgs=
    for p in "$build/bench-servers" "$repo/build-bench/bench-servers"; do
        [[ -x $p/root/usr/sbin/proftpd ]] && pkgs=$p && break
    done
    [[ -n $pkgs ]] || { echo "proftpd: not unpacked (bench/run.sh fetches it)" >&2; return 1; }
    local dir=$work/proftpd base
    rm -rf "$dir"
    mkdir -p "$dir/root"
    chown nobody:nogroup "$dir/root"
    root=$dir/root user=bench password=s3cretpass
    base=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    port=$base
    printf 'bench:%s:%s:%s::%s:/bin/sh\n' "$(openssl passwd -6 "$password")" \
        "$(id -u nobody)" "$(getent group nogroup | cut -d: -f3)" "$root" >"$dir/passwd"
    printf 'bench:x:%s:\n' "$(getent group nogroup | cut -d: -f3)" >"$dir/group"
    chmod 600 "$dir/passwd" "$dir/group"
    proftpd_config "$dir" "$port" 40000 40100 nobody nogroup >"$dir/proftpd.conf"
    LD_LIBRARY_PATH=$pkgs/root/usr/lib/x86_64-linux-gnu "$pkgs/root/usr/sbin/proftpd" -n -q \
        -c "$dir/proftpd.conf" >"$dir/out.log" 2>&1 &
    server_pid=$!
    wait_for_login proftpd "$port" "$user" "$password" "$dir/out.log"
}

# proftpd greets a new session only about 0.4 s after the last one ended (bench/run.sh).
settle() { if [[ $1 == proftpd ]]; then sleep 0.5; fi; }

url() { echo "ftp://127.0.0.1:$port/$1"; }
# One side of one work, printing its seconds.
side() {  # who work
    local figures=$work/figures
    rm -f "$root/up/book.xls" "$work/dl/book.xls" "$work/dl/src/book.xls"
    if [[ $1 == calvanta ]]; then
        local args
        case $2 in
            test) args=(test) ;;
            refresh) args=(refresh "/many$files/") ;;
            upload) args=(upload "$work/book.xls" /up/) ;;
            download) args=(download src/book.xls "$work/dl/") ;;
        esac
        timeout 120 "$program" "$port" "$user" "$password" "${args[@]}" \
            >"$figures"
    else
        local curl_args=(curl -sS --ssl --tls-max 1.2 -k --max-time 120 --user "$user:$password")
        case $2 in
            test) curl_args+=(-I "$(url "")" -o /dev/null) ;;
            refresh) curl_args+=("$(url "many$files/")" -o /dev/null) ;;
            upload) curl_args+=(-T "$work/book.xls" "$(url up/book.xls)" -o /dev/null) ;;
            download) curl_args+=("$(url src/book.xls)" -o "$work/dl/book.xls") ;;
        esac
        "$bin/calvanta_bench_measure" "$figures" "${curl_args[@]}"
    fi
    case $2 in
        upload) cmp -s "$work/book.xls" "$root/up/book.xls" ;;
        download) cmp -s "$work/book.xls" "$work/dl/book.xls" ||
            cmp -s "$work/book.xls" "$work/dl/src/book.xls" ;;
    esac || { echo "$1 $2: wrong file" >&2; return 1; }
    sed -n 's/.*\bseconds=\([0-9.]*\).*/\1/p' "$figures"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-14s %-9s %9s %9s %7s\n' server work calvanta curl ratio
for server in $servers; do
    if ! start_server "$server"; then
        echo "$server left out" >&2
        continue
    fi
    for w in $works; do
        : >"$work/calvanta.times"
        : >"$work/curl.times"
        : >"$work/ratios"
        for ((r = 1; r <= rounds; r++)); do
            order="calvanta curl"
            ((r % 2)) || order="curl calvanta"
            for who in $order; do
                settle "$server"
                side "$who" "$w" >>"$work/$who.times"
            done
            paste "$work/calvanta.times" "$work/curl.times" | tail -n 1 |
                awk '{ print $1 / $2 }' >>"$work/ratios"
        done
        printf '%-14s %-9s %9.2f %9.2f %6.2fx\n' "$server" "$w" \
            "$(median <"$work/calvanta.times" | awk -v t="$rtt" '{ print $1 / t }')" \
            "$(median <"$work/curl.times" | awk -v t="$rtt" '{ print $1 / t }')" \
            "$(median <"$work/ratios")"
    done
    stop_server
done
echo "(round trips of ${rtt} s; medians of $rounds rounds; ratio: median of the rounds' ratios)"

#!/usr/bin/env bash
# What trust costs: the program's connection test and a 64 MiB download over SFTP against curl's
# sftp://, and over explicit TLS with a remembered certificate (the key pin checked before the
# login) against curl's ftp:// with --ssl. Each ratio is the median of ROUNDS alternating pairs
# (the program first in odd rounds), taken within its round. Needs root (the tests' SFTP server
# runs sshd with a system user). Usage: bench/trust.sh [BUILD_DIR]   (default build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
scripts/install-deps.sh bc curl >/dev/null
rounds=${ROUNDS:-11}
bench=$build/bench/calvanta_transfer_bench
launcher=$build/bench/calvanta_vsftpd_launcher
work=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; rm -rf "$work"' EXIT

# Starts a server through the launcher; its PORT, USER, PASSWORD and ROOT land in $1.env.
start() {
    mkfifo "$work/$1.in"
    "$launcher" "$2" <"$work/$1.in" >"$work/$1.env" &
    pids+=($!)
    exec {hold}>"$work/$1.in"
    for _ in $(seq 1 200); do grep -q '^ROOT=' "$work/$1.env" 2>/dev/null && break; sleep 0.05; done
}
# The wall time of one command, in seconds.
timed() {
    local t0 t1
    t0=$(date +%s%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(date +%s%N)
    echo "scale=6; ($t1 - $t0) / 1000000000" | bc
}
median() { sort -n | awk '{a[NR]=$1} END {print (NR%2) ? a[(NR+1)/2] : (a[NR/2]+a[NR/2+1])/2}'; }

start sftp sftp
start tls py:tls
for kind in sftp tls; do
    # shellcheck disable=SC1090
    source "$work/$kind.env"
    head -c $((64 * 1024 * 1024)) /dev/urandom >"$ROOT/big.bin"
    chmod a+r "$ROOT/big.bin"
    [ "$kind" = sftp ] && chown --reference="$ROOT" "$ROOT/big.bin"
    mkdir -p "$work/down-$kind"
    eval "${kind}_port=$PORT ${kind}_user='$USER' ${kind}_password='$PASSWORD'"
done

known=$work/known.ini
ours() {  # KIND test|download
    local kind=$1 port user password host
    eval "port=\$${kind}_port user=\$${kind}_user password=\$${kind}_password"
    host=127.0.0.1
    [ "$kind" = sftp ] && host=sftp://127.0.0.1
    if [ "$2" = test ]; then
        CALVANTA_BENCH_HOST=$host CALVANTA_BENCH_KNOWN=$known "$bench" "$port" "$user" "$password" test
    else
        rm -f "$work/down-$kind/big.bin"
        CALVANTA_BENCH_HOST=$host CALVANTA_BENCH_KNOWN=$known "$bench" "$port" "$user" "$password" \
            download big.bin "$work/down-$kind/"
    fi
}
theirs() {  # KIND test|download
    local kind=$1 port user password url
    eval "port=\$${kind}_port user=\$${kind}_user password=\$${kind}_password"
    if [ "$kind" = sftp ]; then
        url=sftp://127.0.0.1:$port/~/
        opts=(--insecure)
    else
        url=ftp://127.0.0.1:$port/
        opts=(--ssl-reqd --insecure --ftp-ssl-control)
    fi
    if [ "$2" = test ]; then
        curl -s "${opts[@]}" -u "$user:$password" -I "$url"
    else
        curl -s "${opts[@]}" -u "$user:$password" -o "$work/down-$kind/curl.bin" "${url}big.bin"
    fi
}
# The first connection of each server is remembered (its certificate or host key); the rounds
# then check the remembered identity, as every later connection of a user does.
ours sftp test >/dev/null
ours tls test >/dev/null
printf '%-14s %-9s %s\n' server command "median ratio to curl (min-max), $rounds rounds"
for kind in sftp tls; do
    for command in test download; do
        ratios=()
        for round in $(seq 1 "$rounds"); do
            if [ $((round % 2)) -eq 1 ]; then
                a=$(timed ours "$kind" "$command"); b=$(timed theirs "$kind" "$command")
            else
                b=$(timed theirs "$kind" "$command"); a=$(timed ours "$kind" "$command")
            fi
            ratios+=("$(echo "scale=4; $a / $b" | bc)")
        done
        sorted=$(printf '%s\n' "${ratios[@]}" | sort -n)
        printf '%-14s %-9s %.3f (%.3f-%.3f)\n' "$kind" "$command" \
            "$(printf '%s\n' "${ratios[@]}" | median)" "$(head -1 <<<"$sorted")" "$(tail -1 <<<"$sorted")"
    done
done

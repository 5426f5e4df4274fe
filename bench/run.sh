#!/usr/bin/env bash
# Transfer benchmarks against vsftpd on 127.0.0.1, each through the program's real command and
# against curl doing the same work:
#   upload of a 256 MiB file            vs curl -T      target <= 1.1x
#   download of that file               vs curl -o      target <= 1.05x
#   "Refresh List" of 10,000 files      vs curl's LIST  target <= 1.5x
#   peak memory of upload and download, 16 MiB vs 256 MiB: the same within 5 MiB
# Times are the best of RUNS runs; the command's time is taken around the command itself and
# curl's is its own time_total, so neither includes process start-up. Before each timed run the
# disks are synced and the target removed, so that neither side pays for the other's writeback.
# The upload is also timed with the yields to the event loop switched off, to show their share. Needs root (vsftpd logs in
# a system user). Usage: bench/run.sh [BUILD_DIR]   (default build-bench; RUNS=5, BIG_MIB=256)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build-bench}
runs=${RUNS:-5}
big_mib=${BIG_MIB:-256}
small_mib=16
files=10000

cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCALVANTA_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target calvanta_transfer_bench calvanta_vsftpd_launcher >/dev/null
driver=$build/bench/calvanta_transfer_bench

# Every file of the run (local files, the server's folder, downloads) lives in memory when the
# machine has a RAM disk: otherwise the disk's write-back of 256 MiB lands at random in one side's
# time or the other's, and swamps the difference being measured. Both sides get the same.
ram=/dev/shm
[ -d "$ram" ] && [ -w "$ram" ] || ram=${TMPDIR:-/tmp}
export TMPDIR=$ram
work=$(mktemp -d)
launcher_pid=
cleanup() {
    exec 3>&- || true
    if [[ -n $launcher_pid ]]; then
        wait "$launcher_pid" || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

# The launcher runs the server until its standard input (our fd 3) is closed.
mkfifo "$work/control"
"$build/bench/calvanta_vsftpd_launcher" <"$work/control" >"$work/server.env" &
launcher_pid=$!
exec 3>"$work/control"
for _ in $(seq 300); do
    grep -q '^ROOT=' "$work/server.env" && break
    kill -0 "$launcher_pid" 2>/dev/null || { echo "vsftpd did not start" >&2; exit 1; }
    sleep 0.1
done
# shellcheck disable=SC1091
source "$work/server.env"
url="ftp://127.0.0.1:$PORT"

echo "preparing files ($big_mib MiB, $small_mib MiB, $files names) ..."
mkdir -p "$work/local" "$work/dl"
head -c $((big_mib << 20)) /dev/urandom >"$work/local/big.xls"
head -c $((small_mib << 20)) /dev/urandom >"$work/local/small.xls"
mkdir -p "$ROOT/up" "$ROOT/many"
(
    cd "$ROOT/many"
    for ((i = 0; i < files; i++)); do
        if ((i % 2)); then : >"book$i.xls"; else : >"note$i.txt"; fi
    done
)
chown -R "$USER" "$ROOT"

field() { sed -n "s/.*$1=\([0-9.]*\).*/\1/p"; }
ours() { "$driver" "$PORT" "$USER" "$PASSWORD" "$@"; }
curl_time() { curl -sS --user "$USER:$PASSWORD" -w '%{time_total}' "$@"; }
min() { printf '%s\n' "$@" | sort -g | head -1; }

quiet() { rm -f "$@"; sync; }
up_ours=() up_bare=() up_curl=() down_ours=() down_curl=() list_ours=() list_curl=()
rss_up_big=0 rss_down_big=0
for ((r = 1; r <= runs; r++)); do
    echo "run $r of $runs ..."
    quiet "$ROOT/up/big.xls"
    out=$(ours upload "$work/local/big.xls" /up/)
    up_ours+=("$(field seconds <<<"$out")")
    rss_up_big=$(field maxrss_kib <<<"$out")
    cmp "$work/local/big.xls" "$ROOT/up/big.xls"
    quiet "$ROOT/up/bare.xls"
    ln -sf "$work/local/big.xls" "$work/local/bare.xls"
    out=$(CALVANTA_BENCH_NO_YIELD=1 ours upload "$work/local/bare.xls" /up/)
    up_bare+=("$(field seconds <<<"$out")")
    quiet "$ROOT/up/curl-big.xls"
    up_curl+=("$(curl_time -T "$work/local/big.xls" "$url/up/curl-big.xls" -o /dev/null)")

    quiet "$work/dl/up/big.xls"
    out=$(ours download up/big.xls "$work/dl/")
    down_ours+=("$(field seconds <<<"$out")")
    rss_down_big=$(field maxrss_kib <<<"$out")
    cmp "$work/local/big.xls" "$work/dl/up/big.xls"
    quiet "$work/dl/curl-big.xls"
    down_curl+=("$(curl_time "$url/up/big.xls" -o "$work/dl/curl-big.xls")")

    out=$(ours refresh /many/)
    list_ours+=("$(field seconds <<<"$out")")
    listed=$(field rows <<<"$out")
    list_curl+=("$(curl_time "$url/many/" -o "$work/listing.txt")")
done
[[ $listed -eq $((files / 2)) ]] || { echo "refresh listed $listed rows" >&2; exit 1; }
[[ $(wc -l <"$work/listing.txt") -eq $files ]] || { echo "curl listed too little" >&2; exit 1; }

out=$(ours upload "$work/local/small.xls" /up/)
rss_up_small=$(field maxrss_kib <<<"$out")
out=$(ours download up/small.xls "$work/dl/")
rss_down_small=$(field maxrss_kib <<<"$out")
cmp "$work/local/small.xls" "$work/dl/up/small.xls"

awk -v uo="$(min "${up_ours[@]}")" -v uc="$(min "${up_curl[@]}")" \
    -v ub="$(min "${up_bare[@]}")" -v do_="$(min "${down_ours[@]}")" -v dc="$(min "${down_curl[@]}")" \
    -v lo="$(min "${list_ours[@]}")" -v lc="$(min "${list_curl[@]}")" \
    -v rus="$rss_up_small" -v rub="$rss_up_big" -v rds="$rss_down_small" -v rdb="$rss_down_big" \
    -v big="$big_mib" -v small="$small_mib" -v files="$files" -v runs="$runs" 'BEGIN {
    printf "\nvsftpd on 127.0.0.1, best of %d runs\n", runs
    printf "%-34s %10s %10s %8s %8s\n", "", "Calvanta", "curl", "ratio", "target"
    printf "%-34s %9.3fs %9.3fs %7.2fx %8s\n", "upload " big " MiB", uo, uc, uo / uc, "<= 1.10"
    printf "%-34s %9.3fs %9.3fs %7.2fx\n", "  the same without its yields", ub, uc, ub / uc
    printf "%-34s %9.3fs %9.3fs %7.2fx %8s\n", "download " big " MiB", do_, dc, do_ / dc, "<= 1.05"
    printf "%-34s %9.3fs %9.3fs %7.2fx %8s\n", "refresh " files " names", lo, lc, lo / lc, "<= 1.50"
    printf "\npeak memory (max RSS)        %6s MiB   %6s MiB   difference (target <= 5 MiB)\n", \
        small, big
    printf "%-28s %9.1f MiB %9.1f MiB %9.1f MiB\n", "upload", rus / 1024, rub / 1024, (rub - rus) / 1024
    printf "%-28s %9.1f MiB %9.1f MiB %9.1f MiB\n", "download", rds / 1024, rdb / 1024, (rdb - rds) / 1024
}'

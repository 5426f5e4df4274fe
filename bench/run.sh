#!/usr/bin/env bash
# Speed as the user sees it, against three FTP servers (vsftpd, proftpd, pure-ftpd) on 127.0.0.1.
#
# Calvanta is timed through its real window (bench/window_bench.cpp: the real program object
# under Xvfb, the real button pressed, the clock stopped at "Done.") and through the command
# alone (bench/transfer_bench.cpp), each against two references doing the same work:
#   curl -T / curl -o / curl's listing   what a user would compare the program with;
#   bare libcurl (bench/BareTransfer.h)  one libcurl transfer with the program's buffer sizes,
#                                        the limit of the program's design;
#   find DIR -type f -iname '*.xl*'      for the folder scan.
# At TARGET_MIB the bare libcurl transfer also runs inside the window's process, its window up
# (CALVANTA_BENCH_BARE in bench/window_bench.cpp): what that process alone costs a transfer.
# Work: upload and download at SIZES MiB (the targets at TARGET_MIB), "Refresh List" of LISTS
# files, the folder scan of SCANS files.
#
# Every figure is the median of PAIRS rounds (TARGET_PAIRS at TARGET_MIB, BIG_PAIRS above it,
# LIST_PAIRS for "Refresh List") on the same file and server, printed with its min-max. A round
# runs each side once, alternating (Calvanta first in odd rounds, the references first in even
# ones), and each ratio is taken within its round, so a slow stretch of the machine falls on both
# sides of it. CPU time (user + system) stands beside wall time, peak memory (max RSS) beside each
# figure of ours. Each target's median has its 95% interval beside it (bench/summarize.py).
#
# What the setup does so that the pairs measure the programs, not the machine:
#  - every file (local files, the servers' folder, downloads) lies on a private tmpfs mounted by
#    this script: no disk write-back lands in one side's time, and other users of /dev/shm
#    cannot fill it;
#  - every target file is removed before its run and again right after it (outside the time):
#    replacing an existing 1 GiB file frees its pages inside the timed run;
#  - nothing calls sync (it would wait on other users' disk write-back);
#  - the servers and both sides run at the priority BENCH_NICE (default -5: the machine's other
#    builds then take the CPU from a run less often; 0 leaves it as it is);
#  - one server is measured at a time (vsftpd idles meanwhile), each serving the same folder;
#  - on a virtual machine that hands its free memory back to the host, that stops for the run and
#    the free memory is touched once before it (hold_free_memory below).
#
# Needs root (servers log in a system user; the tmpfs mount; namespaces). Installs gnuplot,
# fetches proftpd and pure-ftpd with apt-get download and unpacks them below the build folder
# (they conflict with vsftpd as packages). Writes BUILD/bench-results/: runs.tsv (every run),
# table.txt and table.md (the figures), ratios.png (the chart).
# Usage: bench/run.sh [BUILD_DIR]   (default build-bench)
# Environment: PAIRS=7 TARGET_PAIRS=21 BIG_PAIRS=3 LIST_PAIRS=15 SIZES="16 256 1024 2048"
#              TARGET_MIB=1024
#              LISTS="1000 10000 100000" SCANS="5000 50000 500000" SERVERS="vsftpd proftpd
#              pure-ftpd" BENCH_NICE=-5 RAM_MIB (size of the tmpfs; default from the sizes)
#              RESERVE_MIB=2048 (memory left free while the free memory is touched).
#              An empty SIZES, LISTS or SCANS leaves that work out (SIZES= bench/run.sh: listings
#              and scans only). PROFILE_LISTING=1 also profiles, on every server that offers MLSD,
#              the server building its MLSD and its LIST listing of the largest folder
#              (linux-perf; BUILD/bench-results/listing-profile.txt).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$repo/build-bench}")
pairs=${PAIRS:-7}
big_pairs=${BIG_PAIRS:-3}
# The 1 GiB rounds spread most, the references as much as Calvanta: an upload's client is busy for
# its whole time, and its CPU comes in two levels from round to round (about 0.4 s or 0.6-0.7 s a
# GiB, for curl alike: the loopback's receiving done in the sender's time or not). A round's
# ratio to bare libcurl spreads by about a tenth either way, so that the median of 11 rounds moved
# by up to 5% between runs of the same code, the whole margin of a 1.05x target (its 95% interval
# spanned the 2nd to the 10th round); 21 rounds narrow it to the 6th to the 16th.
target_pairs=${TARGET_PAIRS:-21}
# A listing's time on the server alone spreads by a third between rounds on this machine (vsftpd's
# 10,000-file listing: 32-59 ms for curl in one run), a larger part of a 1.1x target than of the
# transfers'; more rounds keep its median from flipping between runs.
list_pairs=${LIST_PAIRS:-15}
sizes=${SIZES-16 256 1024 2048}
target_mib=${TARGET_MIB:-1024}
lists=${LISTS-1000 10000 100000}
scans=${SCANS-5000 50000 500000}
servers=${SERVERS:-vsftpd proftpd pure-ftpd}
bench_nice=${BENCH_NICE:--5}
results=$build/bench-results
serverpkgs=$build/bench-servers

if [[ $(id -u) -ne 0 ]]; then
    echo "bench/run.sh needs root (FTP servers with a system user, a private tmpfs)" >&2
    exit 1
fi

# ---------------------------------------------------------------------------------------------
# Outside: packages, build, the two servers that conflict with vsftpd, then the same script again
# in private mount and process namespaces (the tmpfs and every server go when it ends) under Xvfb.
if [[ -z ${CALVANTA_BENCH_INSIDE:-} ]]; then
    "$repo/scripts/install-deps.sh" --tests curl gnuplot-nox util-linux ${PROFILE_LISTING:+linux-perf}
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        "-DCMAKE_CXX_FLAGS_RELEASE=-O3 -DNDEBUG -g" -DCALVANTA_BENCH=ON >/dev/null
    cmake --build "$build" -j2 --target calvanta calvanta_window_bench calvanta_transfer_bench \
        calvanta_bare_libcurl calvanta_bench_measure calvanta_vsftpd_launcher >/dev/null

    # proftpd and pure-ftpd, unpacked with the libraries this machine lacks (a few levels deep).
    if [[ ! -x $serverpkgs/root/usr/sbin/proftpd || ! -x $serverpkgs/root/usr/sbin/pure-ftpd ]]; then
        rm -rf "$serverpkgs"
        mkdir -p "$serverpkgs/debs" "$serverpkgs/root"
        wanted=(proftpd-core pure-ftpd)
        fetched=()
        for ((level = 0; level < 4 && ${#wanted[@]} > 0; level++)); do
            (cd "$serverpkgs/debs" && apt-get download -q "${wanted[@]}" 2>&1 | grep -v '^W:' || true)
            fetched+=("${wanted[@]}")
            next=()
            for dep in $(apt-cache depends --no-recommends --no-suggests --no-conflicts \
                --no-breaks --no-replaces --no-enhances --no-pre-depends "${wanted[@]}" |
                sed -n 's/^ *Depends: \(lib[^ <>]*\)$/\1/p' | sort -u); do
                if ! dpkg-query -W -f='${Status}' "$dep" 2>/dev/null | grep -q "ok installed" &&
                    [[ " ${fetched[*]} " != *" $dep "* ]]; then
                    next+=("$dep")
                fi
            done
            wanted=("${next[@]+"${next[@]}"}")
        done
        for deb in "$serverpkgs"/debs/*.deb; do dpkg-deb -x "$deb" "$serverpkgs/root"; done
    fi
    export CALVANTA_BENCH_INSIDE=1
    # bash is the namespace's first process: xvfb-run waits for a signal that such a process
    # would not receive. In the namespace, xvfb-run cannot see the processes of other displays'
    # lock files and takes them as stale: the display numbers start at a random high one, away
    # from those of the tests' and other users' Xvfb.
    exec unshare --mount --pid --fork --mount-proc --propagation private -- /bin/bash -c \
        'xvfb-run -a -n $((200 + RANDOM % 500)) -s "-screen 0 1280x1024x24" "$0" "$1"; exit $?' "$0" "$build"
fi

# ---------------------------------------------------------------------------------------------
# Inside.
# shellcheck source=bench/servers.sh
source "$repo/bench/servers.sh"
renice -n "$bench_nice" -p $$ >/dev/null
bin=$build/bench
libs=$serverpkgs/root/usr/lib/x86_64-linux-gnu
mkdir -p "$results"
rm -f "$results/listing-profile.txt"
max_mib=0
for s in $sizes; do ((s > max_mib)) && max_mib=$s; done
# The largest file three times (local, server, download) and room for the listings and trees.
ram_mib=${RAM_MIB:-$((max_mib * 3 + 2048))}
ram=$build/bench-ram
mkdir -p "$ram"
mount -t tmpfs -o "size=${ram_mib}m,mode=0755" calvanta-bench "$ram"
export TMPDIR=$ram XDG_RUNTIME_DIR=$ram/runtime
mkdir -m 0700 "$XDG_RUNTIME_DIR"

server_pids=()
stop_servers() {
    local pid
    for pid in "${server_pids[@]+"${server_pids[@]}"}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${server_pids[@]+"${server_pids[@]}"}"; do wait "$pid" 2>/dev/null || true; done
    server_pids=()
}
# Free memory the machine keeps for the run (below); put back as it was at the end.
reporting_order=/sys/module/page_reporting/parameters/page_reporting_order
saved_order=
give_memory_back() {
    if [[ -n $saved_order ]]; then echo "$saved_order" >"$reporting_order" || true; fi
}
trap 'exec 3>&- || true; stop_servers; give_memory_back' EXIT

# On a virtual machine that reports its free pages to the host (free page reporting), a file
# written into the tmpfs lands on pages the host has taken back, and the host gives them again
# fast or slow in stretches: dd of 1 GiB into a fresh tmpfs file took 0.43-4.5 s (into the same
# file again, its pages kept: 0.35 s every time), and a round of either side 0.1-10x its median,
# however quiet the machine. The pages the previous round freed do not help: with the reporting
# off alone, 2 of 10 such writes still took 3-5 s, the kernel handing out other free pages. So the
# reporting stops for the run, and every free page is touched once, through a tmpfs filled to
# within RESERVE_MIB of the memory available and emptied again: the same dd then took 0.40-0.41 s
# in 10 of 10, and curl -T of 1 GiB to vsftpd 0.49-0.58 s in 14 of 14 (0.54-9.5 s before).
hold_free_memory() {
    local orders warm chunk=256 filled=0 available
    [[ -w $reporting_order ]] || return 0
    # One more than the largest order of the kernel's free lists: no free block is that large.
    orders=$(awk 'NR == 1 { print NF - 4 }' /proc/buddyinfo)
    saved_order=$(cat "$reporting_order")
    if ! echo "$orders" >"$reporting_order" 2>/dev/null; then
        saved_order=
        echo "free page reporting stays on (order $orders refused): large rounds will spread" >&2
        return 0
    fi
    warm=$(mktemp -d)
    mount -t tmpfs -o size=100% calvanta-warm "$warm"
    while :; do
        available=$(awk '/^MemAvailable:/ { print int($2 / 1024) }' /proc/meminfo)
        ((available > ${RESERVE_MIB:-2048} + chunk)) || break
        fallocate -l "${chunk}M" "$warm/$filled" || break
        ((filled += chunk))
    done
    umount "$warm"
    rmdir "$warm"
    echo "held_mib=$filled" >>"$results/load.txt"
    echo "free page reporting off for the run; $filled MiB of free memory touched"
}

# A run of free consecutive ports on 127.0.0.1: "FIRST" (COUNT ports).
free_ports() {
    /usr/bin/python3 - "$1" <<'PY'
import random, socket, sys
count = int(sys.argv[1])
for _ in range(200):
    base = random.randrange(20000, 60000 - count)
    socks = []
    try:
        for p in range(base, base + count):
            s = socket.socket(); s.bind(("127.0.0.1", p)); socks.append(s)
        print(base); break
    except OSError:
        pass
    finally:
        for s in socks: s.close()
PY
}

# vsftpd, as the tests start it; its folder is the one folder all three servers serve.
start_launcher "$ram" "" || { echo "vsftpd did not start" >&2; exit 1; }
vsftpd_port=$PORT
root=$ROOT
uid=$(stat -c %u "$root")
gid=$(stat -c %g "$root")
password=$PASSWORD
# vsftpd checks the password through PAM against the system user's hash, which chpasswd made with
# Debian's default yescrypt: 40-85 ms a login (measured), the same for both sides of a pair but
# with a spread larger than a 10,000-file listing's own time. The user gets the SHA-512 hash the
# other two servers' users have (about 2 ms).
printf '%s:%s\n' "$USER" "$password" | chpasswd -c SHA512

# proftpd and pure-ftpd log in a virtual user "bench" with the same password, owning the same
# files, in the same folder.
hash=$(openssl passwd -6 "$password")
mkdir -p "$ram/proftpd" "$ram/pure-ftpd"
printf 'bench:%s:%s:%s::%s:/bin/sh\n' "$hash" "$uid" "$gid" "$root" >"$ram/proftpd/passwd"
printf 'bench:x:%s:\n' "$gid" >"$ram/proftpd/group"
chmod 600 "$ram/proftpd/passwd" "$ram/proftpd/group"
printf 'bench:%s:%s:%s::%s/./::::::::::::\n' "$hash" "$uid" "$gid" "$root" >"$ram/pure-ftpd/passwd"
"$serverpkgs/root/usr/bin/pure-pw" mkdb "$ram/pure-ftpd/pdb" -f "$ram/pure-ftpd/passwd" >/dev/null

start_server() {  # name -> sets port, user, pid
    local name=$1 base
    if [[ $name == vsftpd ]]; then
        port=$vsftpd_port user=$USER
        return
    fi
    base=$(free_ports 101)
    port=$base
    case $name in
        proftpd)
            user=bench
            proftpd_config "$ram/proftpd" "$port" $((base + 1)) $((base + 100)) \
                "$(id -nu "$uid")" "$(getent group "$gid" | cut -d: -f1)" \
                >"$ram/proftpd/proftpd.conf"
            LD_LIBRARY_PATH=$libs "$serverpkgs/root/usr/sbin/proftpd" -n -q \
                -c "$ram/proftpd/proftpd.conf" >"$ram/proftpd/out.log" 2>&1 &
            ;;
        pure-ftpd)
            user=bench
            # -L: the listing limits (files:depth) are 2000 files by default.
            "$serverpkgs/root/usr/sbin/pure-ftpd" -S "127.0.0.1,$port" \
                -l "puredb:$ram/pure-ftpd/pdb" -E -A -H -4 -P 127.0.0.1 \
                -p "$((base + 1)):$((base + 100))" -L 1000000:10 -f none -u 1 -c 50 -C 50 \
                >"$ram/pure-ftpd/out.log" 2>&1 &
            ;;
    esac
    server_pids+=($!)
    wait_for_login "$name" "$port" "$user" "$password" "$ram/$name/out.log" || exit 1
}

# ---------------------------------------------------------------------------------------------
# Running one side once. Each prints "seconds=S cpu_seconds=C maxrss_kib=K" into $ram/figures.
runs_tsv=$results/runs.tsv
printf 'server\twork\tsize\tround\twho\tseconds\tcpu_seconds\tmaxrss_kib\n' >"$runs_tsv"
field() { sed -n "s/.*\b$1=\([0-9.]*\).*/\1/p" "$ram/figures"; }
record() {  # server work size round who
    printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$@" "$(field seconds)" "$(field cpu_seconds)" \
        "$(field maxrss_kib)" >>"$runs_tsv"
}
measure() { "$bin/calvanta_bench_measure" "$ram/figures" "$@"; }
window() { "$bin/calvanta_window_bench" "$port" "$user" "$password" "$@" >"$ram/figures"; }
command_level() { "$bin/calvanta_transfer_bench" "$port" "$user" "$password" "$@" >"$ram/figures"; }
bare() { "$bin/calvanta_bare_libcurl" "$1" "$2" "$user" "$password" "$3" >"$ram/figures"; }
curl_side() {  # curl's own transfer time replaces the wall time of its process (start-up)
    local total
    total=$(measure curl -sS --user "$user:$password" -w '%{time_total}' "$@")
    sed -i "s/seconds=[0-9.]*/seconds=$total/" "$ram/figures"
}
url() { echo "ftp://127.0.0.1:$port/$1"; }
same_size() { [[ $(stat -c %s "$1") -eq $2 ]] || { echo "$1: wrong size" >&2; exit 1; }; }

# proftpd's listening process pauses about 0.4 s after a session ends before it greets the next
# one (measured: the greeting came 0.40 s after a connection that followed the end of the last
# session at once, 3.5 ms after a pause of 0.5 s; strace shows the listening process in two
# 0.2 s waits after the child's end). Every side of a round starts right after another side's
# session, so each would carry the pause in its time; it is waited out before each side instead.
settle() {  # server
    if [[ $1 == proftpd ]]; then sleep 0.5; fi
}

# One round of one work: every side once, Calvanta first in odd rounds. WORK_side WHO runs a
# side; WORK_check WHO (optional) checks what it did, outside the time.
play_round() {  # server work size round sides...
    local server=$1 work=$2 size=$3 r=$4 who
    shift 4
    for who in $(if ((r % 2)); then echo "$*"; else echo "$*" | tr ' ' '\n' | tac; fi); do
        settle "$server"
        "${work}_side" "$who"
        record "$server" "$work" "$size" "$r" "$who"
        if declare -F "${work}_check" >/dev/null; then "${work}_check" "$who" "$r"; fi
    done
}

# Upload of $file into /up/ (removed before and after each run).
upload_side() {
    rm -f "$root/up/$name"
    case $1 in
        window) window upload "$file" /up/ ;;
        command) command_level upload "$file" /up/ ;;
        curl) curl_side -T "$file" "$(url "up/$name")" -o /dev/null ;;
        libcurl) bare upload "$(url "up/$name")" "$file" ;;
        inwindow) CALVANTA_BENCH_BARE=1 window upload "$file" /up/ ;;
    esac
}
upload_check() {
    same_size "$root/up/$name" "$(stat -c %s "$file")"
    (($2 > 1)) || cmp "$file" "$root/up/$name"
    rm -f "$root/up/$name"
}

# Download of /src/$name into $ram/dl/ (emptied before and after each run).
download_side() {
    rm -rf "$ram/dl"
    mkdir -p "$ram/dl"
    target=$ram/dl/$name
    case $1 in
        window) window download /src/ "src/$name" "$ram/dl/"; target=$ram/dl/src/$name ;;
        command) command_level download "src/$name" "$ram/dl/"; target=$ram/dl/src/$name ;;
        curl) curl_side "$(url "src/$name")" -o "$target" ;;
        libcurl) bare download "$(url "src/$name")" "$target" ;;
        inwindow) CALVANTA_BENCH_BARE=1 window download /src/ "src/$name" "$ram/dl/" ;;
    esac
}
download_check() {
    same_size "$target" "$(stat -c %s "$root/src/$name")"
    (($2 > 1)) || cmp "$root/src/$name" "$target"
    rm -rf "$ram/dl"
}

# "Refresh List" of /many$files/; half of its names are spreadsheets.
refresh_side() {
    case $1 in
        window) window refresh "/many$files/" ;;
        command) command_level refresh "/many$files/" ;;
        curl) curl_side "$(url "many$files/")" -o "$ram/listing" ;;
        libcurl) bare list "$(url "many$files/")" "$ram/listing" ;;
        # What the program asks of pure-ftpd, which offers MLSD (proftpd offers it too, but
        # builds it in twice the time of its LIST, so the program asks it for "LIST -a").
        mlsd) curl_side -X MLSD "$(url "many$files/")" -o "$ram/listing" ;;
    esac
}
refresh_check() {
    case $1 in
        window | command)
            [[ $(sed -n 's/.*rows=\([0-9]*\).*/\1/p' "$ram/figures") -eq $((files / 2)) ]] ||
                { echo "refresh of $files files on $server: wrong row count" >&2; exit 1; } ;;
        *)
            [[ $(wc -l <"$ram/listing") -ge $files ]] ||
                { echo "$1 listed too little on $server" >&2; exit 1; } ;;
    esac
}

# The folder scan of $tree.
scan_side() {
    case $1 in
        window) window scan "$tree" ;;
        find) measure find "$tree" -type f -iname '*.xl*' >"$ram/found" ;;
    esac
}

# Where a server's time goes when it builds a listing of $files names (the last of LISTS): perf
# samples every CPU (cpu-clock, 4,000 a second) while curl asks for the MLSD and then the LIST
# listing. Printed: the server's and curl's CPU seconds, then the server's named functions by
# inclusive CPU seconds, leaving out the frames that hold most of its time (main, the command
# dispatch).
profile_listing() {  # server
    local how data total share
    for how in MLSD LIST; do
        settle "$1"
        data=$ram/perf-$how.data
        perf record -q -a -F 4000 -e cpu-clock -g -o "$data" -- curl -sS --user "$user:$password" \
            $([[ $how == MLSD ]] && echo -X MLSD) "$(url "many$files/")" -o "$ram/listing" \
            -w "$1 $how of $files names: %{time_total} s\n"
        perf report -i "$data" --no-children --sort comm -n --stdio 2>/dev/null >"$ram/by-comm"
        total=$(awk '$1 ~ /%$/ { n += $2 } END { print n + 0 }' "$ram/by-comm")
        share=$(awk -v who="$1" '$3 == who { print $1 + 0 }' "$ram/by-comm")
        for who in "$1" curl; do
            awk -v who="$who" '$3 == who { printf "  CPU of %s: %.2f s\n", who, $2 / 4000 }' \
                "$ram/by-comm"
        done
        echo "  the server's functions, inclusive CPU seconds:"
        perf report -i "$data" --comm "$1" --children --sort symbol --stdio -g none \
            2>/dev/null >"$ram/by-symbol"
        awk -v total="$total" -v share="${share:-100}" '
                $3 == "[.]" && $4 !~ /^0x/ && $1 + 0 < 0.75 * share {
                    printf "    %6.2f  %s\n", ($1 + 0) / 100 * total / 4000, $4
                    if (++n == 12) exit
                }' "$ram/by-symbol"
        rm -f "$data"
    done
}

pairs_for() {
    if (($1 > target_mib)); then echo "$big_pairs"
    elif (($1 == target_mib)); then echo "$target_pairs"
    else echo "$pairs"; fi
}

# ---------------------------------------------------------------------------------------------
echo "load before the run: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "load_before=$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/')" >"$results/load.txt"
hold_free_memory
start_s=$SECONDS
mkdir -p "$root/up" "$root/src" "$ram/local"
chown "$uid:$gid" "$root/up" "$root/src"

# "Refresh List": half of the names are spreadsheets.
for files in $lists; do
    make_listing_folder "$root/many$files" "$files"
    chown -R "$uid:$gid" "$root/many$files"
done
for server in $servers; do
    start_server "$server"
    for files in $lists; do
        echo "refresh of $files files on $server ..."
        sides="window command curl libcurl"
        [[ $server != pure-ftpd ]] || sides+=" mlsd"
        for ((r = 1; r <= list_pairs; r++)); do
            # shellcheck disable=SC2086
            play_round "$server" refresh "$files" "$r" $sides
        done
    done
    if [[ -n ${PROFILE_LISTING:-} && $server != vsftpd ]]; then
        profile_listing "$server" | tee -a "$results/listing-profile.txt"
    fi
    stop_servers
done
for files in $lists; do rm -rf "$root/many$files"; done

# Upload and download, one size at a time (cleaned up between sizes).
for mib in $sizes; do
    n=$(pairs_for "$mib")
    name=book$mib.xls
    file=$ram/local/$name
    head -c $((mib << 20)) /dev/urandom >"$file"
    ln "$ram/local/$name" "$root/src/$name"  # the download's source: the same bytes, no copy
    for server in $servers; do
        start_server "$server"
        echo "upload and download of $mib MiB on $server ($n rounds) ..."
        for work in upload download; do
            for ((r = 1; r <= n; r++)); do
                play_round "$server" "$work" "$mib" "$r" window command curl libcurl \
                    $( ((mib == target_mib)) && echo inwindow)
            done
        done
        stop_servers
    done
    rm -f "$file" "$root/src/$name"
done

# The folder scan, on the tree of bench/make_tree.py.
for files in $scans; do
    tree=$ram/tree$files
    /usr/bin/python3 "$repo/bench/make_tree.py" "$tree" "$files"
    echo "folder scan of $files files ..."
    for ((r = 1; r <= pairs; r++)); do play_round local scan "$files" "$r" window find; done
    rm -rf "$tree"
done

echo "load_after=$(cut -d' ' -f1-3 /proc/loadavg | tr ' ' '/')" >>"$results/load.txt"
echo "minutes=$(((SECONDS - start_s + 30) / 60))" >>"$results/load.txt"
exec 3>&-
wait "$launcher_pid" || true

# ---------------------------------------------------------------------------------------------
/usr/bin/python3 "$repo/bench/summarize.py" "$results" "$target_mib"

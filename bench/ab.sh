#!/bin/bash
# Compares two builds of the program through the real window (bench/window_bench.cpp, offscreen)
# in alternating pairs on the tests' vsftpd fixture: a 1 GiB upload, a 100,000-file "Refresh List"
# and a folder scan adding about 100,000 rows to the local list. Each pair runs both builds, the
# first build first in odd pairs and last in even ones; prints per work the median of B/A (wall
# and CPU time) with the pairs' min-max. Usage (as root, for vsftpd):
#   [WORKS="upload refresh scan"] bench/ab.sh BUILD_A BUILD_B [PAIRS]     # PAIRS: 9 by default
set -euo pipefail
a=$(realpath "$1"); b=$(realpath "$2"); pairs=${3:-9}
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d /dev/shm/calvanta-ab.XXXXXX)
chmod 755 "$work"  # the server's user reaches its folder through it
export TMPDIR=$work
coproc LAUNCHER { "$b/bench/calvanta_vsftpd_launcher"; }
eval "$(head -4 <&"${LAUNCHER[0]}")"
trap 'exec {LAUNCHER[1]}>&-; wait; rm -rf "$work"' EXIT
mkdir -p "$ROOT/up" "$ROOT/many" "$work/scan"
python3 - "$ROOT/many" <<'PY'
import os, sys
for i in range(100000):
    open(os.path.join(sys.argv[1], f"f{i:06}.xls"), "w").close()
PY
python3 "$(dirname "$0")/make_tree.py" "$work/scan" 200000 >/dev/null
chown -R "$(stat -c %u "$ROOT")" "$ROOT"
[[ " ${WORKS:-upload} " == *" upload "* ]] && head -c 1073741824 /dev/urandom >"$work/big.xls"

run() {  # BUILD WORK -> "seconds cpu_seconds"
    local bin=$1/bench/calvanta_window_bench out
    case $2 in
        upload) out=$("$bin" "$PORT" "$USER" "$PASSWORD" upload "$work/big.xls" /up/)
                rm -f "$ROOT/up/big.xls" ;;
        refresh) out=$("$bin" "$PORT" "$USER" "$PASSWORD" refresh /many/) ;;
        scan) out=$("$bin" - - - scan "$work/scan") ;;
    esac
    sed -E 's/.*seconds=([0-9.]+) cpu_seconds=([0-9.]+).*/\1 \2/' <<<"$out"
}

for w in ${WORKS:-upload refresh scan}; do
    : >"$work/$w.tsv"
    for ((i = 1; i <= pairs; i++)); do
        if ((i % 2)); then ra=$(run "$a" $w); rb=$(run "$b" $w)
        else rb=$(run "$b" $w); ra=$(run "$a" $w); fi
        echo "$ra $rb" >>"$work/$w.tsv"
    done
    python3 - "$w" "$work/$w.tsv" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[2]) if l.strip()]
def show(name, i):
    r = [x[i + 2] / x[i] for x in rows]
    print(f"{sys.argv[1]:8} {name:4} A {statistics.median(x[i] for x in rows):.3f}s "
          f"B {statistics.median(x[i + 2] for x in rows):.3f}s  B/A {statistics.median(r):.3f} "
          f"({min(r):.3f}-{max(r):.3f}), {len(r)} pairs")
show("wall", 0); show("cpu", 1)
PY
done

#!/usr/bin/env bash
# Folder-scan benchmark: the "Add All Excel Files In Folder" command on a 50,000-file tree
# against `find DIR -type f -iname '*.xl*'` on the same tree. Target: at most 1.2x find's time.
# The command alone, the median of its runs; bench/run.sh times it through the window in
# alternating rounds.
# Usage: bench/folderscan.sh [BUILD_DIR] [FILES]   (defaults: build, 50000)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$repo/build}
files=${2:-50000}
runs=7

driver=$build/bench/folderscan_bench
if [[ ! -x $driver ]]; then
    cmake --build "$build" --target folderscan_bench >/dev/null
fi

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

# The tree of bench/make_tree.py (four levels, half of the files spreadsheets, hidden folders,
# hidden files and lock files).
/usr/bin/python3 "$repo/bench/make_tree.py" "$tree" "$files"

now_ns() { date +%s%N; }

# Warm the cache, then take the median of several runs of each.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
find "$tree" -type f -iname '*.xl*' >/dev/null
find_us=$(for _ in $(seq $runs); do
    start=$(now_ns)
    find "$tree" -type f -iname '*.xl*' >/dev/null
    echo $(( ($(now_ns) - start) / 1000 ))
done | median)
find_count=$(find "$tree" -type f -iname '*.xl*' | wc -l)

scans=$("$driver" "$tree" "$runs")
scan_ms=$(cut -d' ' -f1 <<<"$scans" | median)
read -r _ rows yields <<<"$(head -1 <<<"$scans")"

awk -v f="$find_us" -v s="$scan_ms" -v n="$files" -v fc="$find_count" -v r="$rows" \
    -v y="$yields" 'BEGIN {
    printf "files in tree:        %d\n", n
    printf "find -iname *.xl*:    %8.1f ms  (%d files, hidden folders included)\n", f / 1000, fc
    printf "folder scan command:  %8.1f ms  (%d rows, %d event-loop yields)\n", s, r, y
    printf "ratio scan / find:    %8.2f  (target <= 1.20)\n", s / (f / 1000)
}'

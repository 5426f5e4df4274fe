#!/usr/bin/env bash
# Folder-scan benchmark: the "Add All Excel Files In Folder" command on a 50,000-file tree
# against `find DIR -type f -iname '*.xl*'` on the same tree. Target: at most 2x find's time.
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

# Warm the cache, then take the best of several runs of each.
find "$tree" -type f -iname '*.xl*' >/dev/null
best_find=
for _ in $(seq $runs); do
    start=$(now_ns)
    find "$tree" -type f -iname '*.xl*' >/dev/null
    ms=$(( ($(now_ns) - start) / 1000 ))
    [[ -z $best_find || $ms -lt $best_find ]] && best_find=$ms
done
find_count=$(find "$tree" -type f -iname '*.xl*' | wc -l)

scan=$("$driver" "$tree" "$runs" | sort -n | head -1)
read -r scan_ms rows yields <<<"$scan"

awk -v f="$best_find" -v s="$scan_ms" -v n="$files" -v fc="$find_count" -v r="$rows" \
    -v y="$yields" 'BEGIN {
    printf "files in tree:        %d\n", n
    printf "find -iname *.xl*:    %8.1f ms  (%d files, hidden folders included)\n", f / 1000, fc
    printf "folder scan command:  %8.1f ms  (%d rows, %d event-loop yields)\n", s, r, y
    printf "ratio scan / find:    %8.2f  (target <= 2.00)\n", s / (f / 1000)
}'

#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang under ASan + UBSan and runs each for SECONDS
# seconds, starting from the seed inputs in fuzz/corpus/. Inputs that reach new code are kept in
# BUILD_DIR/corpus/ so that later runs go on from them. An input that breaks a property or crashes
# is saved in BUILD_DIR/findings/ and makes the script exit non-zero after all targets ran.
# Usage: scripts/fuzz.sh SECONDS [BUILD_DIR]    (BUILD_DIR: build-fuzz; FUZZ_TARGETS="listing"
# runs only the targets named)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [BUILD_DIR]}
dir=${2:-build-fuzz}
targets=(${FUZZ_TARGETS:-listing download_target settings})

CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCALVANTA_FUZZ=ON -DCALVANTA_TESTS=OFF >/dev/null
cmake --build "$dir" -j "$(nproc)" --target "${targets[@]/%/_fuzz}"

mkdir -p "$dir/findings" "$dir/logs"
# A smaller quarantine of freed memory than the default 256 MiB: with it a 10-minute run peaks near
# 1 GiB, and longer runs would reach libFuzzer's 2 GiB limit and report it as a finding.
export ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=64 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The settings target rewrites its store on every input and Qt syncs each write to the disk: keep
# the store in memory when the machine has a memory-backed folder.
scratch_parent=$PWD/$dir
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_parent=/dev/shm
scratch=$(mktemp -d "$scratch_parent/calvanta-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
failed=()
for t in "${targets[@]}"; do
    mkdir -p "$dir/corpus/$t"
    log="$dir/logs/$t.log"
    options=(-max_total_time="$seconds" -timeout=10 -print_final_stats=1)
    [ -f "fuzz/$t.dict" ] && options+=(-dict="fuzz/$t.dict")
    # Qt keeps each settings file it has read in a cache, which the leak check after every input
    # takes for a leak and slows the run tenfold; a real leak still fails the run when it ends.
    [ "$t" = settings ] && options+=(-detect_leaks=0)
    if "$dir/fuzz/${t}_fuzz" "${options[@]}" \
        -artifact_prefix="$dir/findings/$t-" "$dir/corpus/$t" "fuzz/corpus/$t" >"$log" 2>&1; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "$t: ${runs:-?} runs in ${seconds} s, $(ls "$dir/corpus/$t" | wc -l) inputs kept, no finding"
    else
        echo "$t: FINDING (log $log)"
        grep -E -A1 'property broken' "$log" | head -n 4 || true
        grep -E 'runtime error|SUMMARY|ERROR: libFuzzer|Test unit written' "$log" | head -n 6 || true
        failed+=("$t")
    fi
done
echo "fuzz targets: $((${#targets[@]} - ${#failed[@]})) without a finding, ${#failed[@]} with one"
[ ${#failed[@]} -eq 0 ]

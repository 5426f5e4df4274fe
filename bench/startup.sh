#!/usr/bin/env bash
# Start-up: from starting the program to its main window painted on the display, against a bare
# Qt window of the same size (bench/bare_window.cpp), all timed by bench/startup_probe.cpp on one
# Xvfb. The same window showing one word ("label window") is timed too: what any text costs. The program starts as a returning user's does: settings that skip the splash, a
# spreadsheet program on the search path (so no box), its own folder with its pictures.
# With OTHER (another build's calvanta, for example the last release's), that program runs in
# every round too, for a before/after comparison.
# Prints, over ROUNDS rounds (each side once per round, in an order that turns each round), each
# side's median and each program's median ratio to the bare window within its round.
# Usage: bench/startup.sh [BUILD_DIR] [ROUNDS] [OTHER]   (default build/ and 20)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
rounds=${2:-20}
other=${3:-}
probe=$build/bench/calvanta_startup_probe
bare=$build/bench/calvanta_bare_window
program=$build/bin/calvanta
for f in "$probe" "$bare" "$program" ${other:+"$other"}; do
    [ -x "$f" ] || {
        echo "missing $f: cmake --build $build --target calvanta calvanta_startup_probe" \
            "calvanta_bare_window (the probe needs libxcb1-dev)" >&2
        exit 2
    }
done
work=$(mktemp -d)
display=:$((70 + RANDOM % 100))
# -br: a window nothing has painted yet reads black; -noreset: the server stays as it is when the
# last program leaves.
Xvfb "$display" -br -noreset -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
trap 'kill "$xvfb" 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.05; done
mkdir -p "$work/home/.config/Marrowick" "$work/bin" "$work/run" && chmod 700 "$work/run"
printf '[Calvanta]\nShowAgain=1\n' >"$work/home/.config/Marrowick/Marrowick.ini"
printf '#!/bin/sh\n' >"$work/bin/localc" && chmod +x "$work/bin/localc"
export DISPLAY=$display HOME=$work/home XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=xcb
export PATH=$work/bin:/usr/bin:/bin
sides=("$bare" "$bare --label" "$program" ${other:+"$other"})
# shellcheck disable=SC2086 # a side is a program and its arguments
one() { "$probe" 3 3 $1 | sed -n 's/.*paint_ms=//p'; }
for side in "${sides[@]}"; do one "$side" >/dev/null; done # the file cache, once
: >"$work/rounds"
for ((i = 0; i < rounds; i++)); do
    declare -A t=()
    for ((k = 0; k < ${#sides[@]}; k++)); do
        s=$(((i + k) % ${#sides[@]}))
        t[$s]=$(one "${sides[$s]}")
    done
    echo "${t[0]} ${t[1]} ${t[2]} ${t[3]:-}" >>"$work/rounds"
    unset t
done
/usr/bin/python3 - "$work/rounds" "${other:+other}" <<'PY'
import statistics, sys
rows = [list(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
names = ["bare window", "label window", "calvanta"] + (["other"] if sys.argv[2] else [])
def quartiles(values):
    v = sorted(values)
    return v[len(v) // 4], v[(3 * len(v)) // 4]
print(f"{len(rows)} rounds, ms from start to painted window (median, quartiles):")
for k, name in enumerate(names):
    q = quartiles([r[k] for r in rows])
    line = f"  {name:12} {statistics.median(r[k] for r in rows):6.1f} ({q[0]:.1f}-{q[1]:.1f})"
    if k:
        ratios = [r[k] / r[0] for r in rows]
        q = quartiles(ratios)
        line += f"  x bare window {statistics.median(ratios):.2f} ({q[0]:.2f}-{q[1]:.2f})"
    print(line)
PY

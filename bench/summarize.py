"""Turns the runs of bench/run.sh into its table, the targets and the chart.

Usage: summarize.py RESULTS_FOLDER TARGET_MIB
Reads RESULTS_FOLDER/runs.tsv (one line per run: server, work, size, round, who, seconds,
cpu_seconds, maxrss_kib) and load.txt; writes table.txt, table.md and ratios.png (with gnuplot)
there, and prints table.txt. Every figure is the median over the rounds, with its min-max; a
ratio is taken within each round (Calvanta's run over the reference's run of the same round)
before the median.
"""

import collections
import csv
import math
import os
import statistics
import subprocess
import sys

results, target_mib = sys.argv[1], int(sys.argv[2])
SERVERS = ["vsftpd", "proftpd", "pure-ftpd"]

runs = collections.defaultdict(dict)  # (server, work, size) -> {round: {who: row}}
with open(os.path.join(results, "runs.tsv")) as f:
    for row in csv.DictReader(f, delimiter="\t"):
        key = (row["server"], row["work"], int(row["size"]))
        runs[key].setdefault(int(row["round"]), {})[row["who"]] = row

load = {}
if os.path.exists(os.path.join(results, "load.txt")):
    with open(os.path.join(results, "load.txt")) as f:
        load = dict(line.strip().split("=", 1) for line in f if "=" in line)


class Figure:
    """Median and range of a list of values."""

    def __init__(self, values):
        self.values = values
        self.median = statistics.median(values) if values else None

    def text(self, digits=2, suffix=""):
        if not self.values:
            return "-"
        fmt = f"{{:.{digits}f}}"
        return (f"{fmt.format(self.median)}{suffix} "
                f"({fmt.format(min(self.values))}–{fmt.format(max(self.values))})")


def values(key, who, metric):
    return Figure([float(r[who][metric]) for r in runs[key].values() if who in r])


def ratio(key, who, ref, metric="seconds"):
    return Figure([float(r[who][metric]) / float(r[ref][metric])
                   for r in runs[key].values()
                   if who in r and ref in r and float(r[ref][metric]) > 0])


def peak_mib(key, who="window"):
    return Figure([float(r[who]["maxrss_kib"]) / 1024 for r in runs[key].values() if who in r])


def size_text(work, size):
    if work in ("upload", "download"):
        return f"{size // 1024} GiB" if size >= 1024 else f"{size} MiB"
    return f"{size:,} files"


def rounds(key):
    return len(runs[key])


lines_txt, lines_md = [], []


def table(title, header, rows):
    lines_md.append(f"**{title}**\n")
    lines_md.append("| " + " | ".join(header) + " |")
    lines_md.append("|" + "---|" * len(header))
    for row in rows:
        lines_md.append("| " + " | ".join(row) + " |")
    lines_md.append("")
    widths = [max(len(h), *(len(r[i]) for r in rows)) if rows else len(h)
              for i, h in enumerate(header)]
    lines_txt.append(title)
    lines_txt.append("  ".join(h.ljust(w) for h, w in zip(header, widths)))
    for row in rows:
        lines_txt.append("  ".join(c.ljust(w) for c, w in zip(row, widths)))
    lines_txt.append("")


def keys(work):
    found = [k for k in runs if k[1] == work]
    order = {s: i for i, s in enumerate(SERVERS + ["local"])}
    return sorted(found, key=lambda k: (k[2], order.get(k[0], 9)))


transfer_rows = []
for work in ("upload", "download"):
    for key in keys(work):
        transfer_rows.append([
            f"{work} {size_text(work, key[2])}", key[0], str(rounds(key)),
            values(key, "window", "seconds").text(3), values(key, "curl", "seconds").text(3),
            ratio(key, "window", "curl").text(suffix="×"),
            ratio(key, "window", "libcurl").text(suffix="×"),
            ratio(key, "window", "curl", "cpu_seconds").text(suffix="×"),
            ratio(key, "command", "curl").text(suffix="×"),
            ratio(key, "inwindow", "libcurl").text(suffix="×"),
            peak_mib(key).text(1)])
refresh_rows = []
for key in keys("refresh"):
    refresh_rows.append([
        f"refresh {size_text('refresh', key[2])}", key[0], str(rounds(key)),
        values(key, "window", "seconds").text(3), values(key, "curl", "seconds").text(3),
        ratio(key, "window", "curl").text(suffix="×"),
        ratio(key, "window", "libcurl").text(suffix="×"),
        ratio(key, "window", "mlsd").text(suffix="×"),
        ratio(key, "command", "curl").text(suffix="×"), peak_mib(key).text(1)])
scan_rows = []
for key in keys("scan"):
    scan_rows.append([
        f"scan {size_text('scan', key[2])}", str(rounds(key)),
        values(key, "window", "seconds").text(3), values(key, "find", "seconds").text(3),
        ratio(key, "window", "find").text(suffix="×"),
        ratio(key, "window", "find", "cpu_seconds").text(suffix="×"), peak_mib(key).text(1)])

head = (f"Medians of alternating rounds (min–max); ratio = Calvanta's time / the reference's in "
        f"the same round. Calvanta through its window (release of the click to \"Done.\"). "
        f"Load of the machine (1/5/15 min): {load.get('load_before', '?')} before, {load.get('load_after', '?')} "
        f"after; {load.get('minutes', '?')} minutes."
        + (f" Free page reporting off, {load['held_mib']} MiB of free memory touched before the run."
           if "held_mib" in load else ""))
lines_txt.append(head + "\n")
lines_md.append(head + "\n")
table("Upload and download",
      ["work", "server", "rounds", "Calvanta s", "curl s", "× curl", "× bare libcurl",
       "CPU × curl", "command alone × curl", "bare libcurl in the window's process × bare libcurl",
       "peak MiB"], transfer_rows)
table("\"Refresh List\"",
      ["work", "server", "rounds", "Calvanta s", "curl s", "× curl", "× bare libcurl",
       "× curl -X MLSD", "command alone × curl", "peak MiB"], refresh_rows)
table("Folder scan (\"Add All Excel Files In Folder\", extension xl*)",
      ["work", "rounds", "Calvanta s", "find s", "× find", "CPU × find", "peak MiB"], scan_rows)


# The targets, each judged on its median. Beside it stands the interval that holds the median of
# all rounds the machine could have given with at least 95% confidence, whatever their spread:
# from the k-th smallest to the k-th largest round, k the largest with a chance of at most 2.5%
# that fewer than k of n rounds fall below the true median (the binomial law of fair coins). A
# median a few percent over its target, with the target inside that interval, is a miss this run
# cannot tell from the spread of its rounds; one whose interval lies wholly over the target is not.
def median_interval(figure):
    n = len(figure.values)
    k = 0
    while k + 1 <= n and sum(math.comb(n, i) for i in range(k + 1)) / 2**n <= 0.025:
        k += 1
    if k == 0:
        return None
    ordered = sorted(figure.values)
    return ordered[k - 1], ordered[n - k]


def judge(figure, limit):
    if figure.median is None:
        return "-", "-", "not measured"
    interval = median_interval(figure)
    interval_text = f"{interval[0]:.2f}–{interval[1]:.2f}" if interval else "-"
    if figure.median <= limit:
        verdict = "met"
    elif interval and interval[0] <= limit:
        verdict = "NOT met (the target inside the interval)"
    else:
        verdict = "NOT met"
    return f"{figure.median:.2f}", interval_text, verdict


target_rows = []
big = target_mib
for work, ref_text in (("upload", "curl -T"), ("download", "curl -o")):
    for server in SERVERS:
        key = (server, work, big)
        if key not in runs:
            continue
        for ref, limit, name in (("curl", 1.0, ref_text), ("libcurl", 1.05, "bare libcurl")):
            median, interval, verdict = judge(ratio(key, "window", ref), limit)
            target_rows.append([f"{work} {size_text(work, big)}, window", server, name,
                                f"≤ {limit:.2f}×", median + "×", interval, verdict])
        median, interval, verdict = judge(ratio(key, "window", "curl", "cpu_seconds"), 1.2)
        target_rows.append([f"CPU of {work} {size_text(work, big)}", server, "curl", "≤ 1.20×",
                            median + "×", interval, verdict])
for files, limit in ((10000, 1.1), (100000, 1.2)):
    for server in SERVERS:
        key = (server, "refresh", files)
        if key not in runs:
            continue
        median, interval, verdict = judge(ratio(key, "window", "curl"), limit)
        target_rows.append([f"refresh {files:,} files", server, "curl's listing",
                            f"≤ {limit:.2f}×", median + "×", interval, verdict])
        if files == 100000:
            median, interval, verdict = judge(peak_mib(key), 60)
            target_rows.append([f"peak memory, refresh {files:,}", server, "-", "≤ 60 MiB",
                                median + " MiB", interval, verdict])
if ("local", "scan", 50000) in runs:
    median, interval, verdict = judge(ratio(("local", "scan", 50000), "window", "find"), 1.2)
    target_rows.append(["folder scan 50,000 files", "-", "find -iname", "≤ 1.20×",
                        median + "×", interval, verdict])
sizes = sorted({k[2] for k in runs if k[1] in ("upload", "download")})
if len(sizes) > 1:
    for work in ("upload", "download"):
        for server in SERVERS:
            small, large = (server, work, sizes[0]), (server, work, sizes[-1])
            if small in runs and large in runs:
                growth = Figure([peak_mib(large).median - peak_mib(small).median])
                text, _, verdict = judge(growth, 5)
                target_rows.append([
                    f"peak memory {work}, {size_text(work, sizes[0])} vs "
                    f"{size_text(work, sizes[-1])}", server, "-", "≤ 5 MiB more",
                    text + " MiB", "-", verdict])
table("Targets (medians, one run)",
      ["work", "server", "reference", "target", "measured", "95% interval of the median", ""],
      target_rows)

with open(os.path.join(results, "table.txt"), "w") as f:
    f.write("\n".join(lines_txt) + "\n")
with open(os.path.join(results, "table.md"), "w") as f:
    f.write("\n".join(lines_md) + "\n")
print("\n".join(lines_txt))

# The chart: per command, one bar per server (median, min-max as error bars); the upper panel
# against the command-line tools, the lower one against bare libcurl.
groups_top, groups_bottom = [], []
for work in ("upload", "download"):
    groups_top.append((f"{work} {size_text(work, big)}", work, big, "curl", "seconds"))
    groups_top.append((f"CPU {work}", work, big, "curl", "cpu_seconds"))
    groups_bottom.append((f"{work} {size_text(work, big)}", work, big, "libcurl", "seconds"))
for files in (10000, 100000):
    groups_top.append((f"refresh {files // 1000}k", "refresh", files, "curl", "seconds"))
    groups_bottom.append((f"refresh {files // 1000}k", "refresh", files, "libcurl", "seconds"))
groups_top.append(("scan 50k (× find)", "scan", 50000, "find", "seconds"))


def write_panel(path, groups, series):
    """Writes one data block per series with data; returns the plot command (or None)."""
    plots = []
    with open(path, "w") as f:
        for s_index, server in enumerate(series):
            points = []
            for g_index, (label, work, size, ref, metric) in enumerate(groups):
                key = (server, work, size)
                fig = ratio(key, "window", ref, metric) if key in runs else Figure([])
                if fig.median is None:
                    continue
                x = g_index + (s_index - 1) * 0.27 if server != "local" else g_index
                points.append(f"{x:.3f} {fig.median:.4f} {min(fig.values):.4f} "
                              f"{max(fig.values):.4f}\n")
            if points:
                f.write(f"# {server}\n" + "".join(points) + "\n\n")
                plots.append(f'"{path}" index {len(plots)} using 1:2:3:4:(0.25) with '
                             f'boxerrorbars lc {s_index + 1} title "{server}"')
    if not plots:
        return None
    tics = ", ".join(f'"{label}" {i}' for i, (label, *_rest) in enumerate(groups))
    return (f"set xtics ({tics})\nset xrange [-0.6:{len(groups) - 0.4}]\n"
            f"plot {', '.join(plots)}\n")


top = write_panel(os.path.join(results, "chart-top.dat"), groups_top, SERVERS + ["local"])
bottom = write_panel(os.path.join(results, "chart-bottom.dat"), groups_bottom, SERVERS)
panels = [(title, plot) for title, plot in (
    ("against curl (and find for the folder scan)", top),
    ("against bare libcurl with the program's buffer sizes", bottom)) if plot]
round_counts = sorted({rounds(k) for k in runs}) or [0]
round_span = (str(round_counts[-1]) if len(round_counts) == 1 else
              f"{round_counts[0]}–{round_counts[-1]}")
script = f"""
set terminal pngcairo size 1100,{400 * max(len(panels), 1)} font ",10"
set output "{os.path.join(results, 'ratios.png')}"
set multiplot layout {max(len(panels), 1)},1 title "Calvanta through its window: time (or CPU) over the reference's, median of {round_span} alternating rounds, min–max as bars; load {load.get('load_before', '?')} before, {load.get('load_after', '?')} after"
set style fill solid 0.8 border -1
set grid ytics
set yrange [0:*]
set key top left
set ylabel "ratio"
set arrow from graph 0, first 1 to graph 1, first 1 nohead dt 2 lw 1.5 front
""" + "".join(f'set title "{title}"\n{plot}' for title, plot in panels) + "unset multiplot\n"
with open(os.path.join(results, "chart.gp"), "w") as f:
    f.write(script)
subprocess.run(["gnuplot", os.path.join(results, "chart.gp")], check=True)
print(f"chart: {os.path.join(results, 'ratios.png')}")

#!/usr/bin/python3
"""Draws the performance document's curves from the benchmarks' JSON.

Usage: bench/plots.py [benchmark JSON]   (Debian's python3, which python3-matplotlib serves)

Without a file it runs the native preset's benchmark for the curves (about a minute, pinned to
one core) and keeps its JSON in build/bench/curves.json. Writes docs/encriptar_length.svg:
Encriptar's time per call against the text's length, the candidate search beside the
straightforward loop over the fast transform, on the same draws. Where bench/jobs_sweep.sh has left
build/bench/jobs_sweep.csv, also writes docs/batch_jobs.svg: the batch mode's values/s against
--jobs, one line per command and text length. And docs/double_byte_success.svg: how often a single
encryption succeeds under each double-byte code page against the text's length, from
build/native/bench/vantrel_double_byte_success --csv (about 15 seconds; its CSV is kept in
build/bench/double_byte_success.csv).

Redraw all three: bench/jobs_sweep.sh && bench/plots.py (VANTREL_BENCH_CPU=N: the Encriptar curve
pinned to core N, 1 without it)
"""
import collections
import csv
import json
import os
import subprocess
import sys

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402

# The same data draw the same file, so a redraw changes the document only where a figure moved.
plt.rcParams["svg.hashsalt"] = "vantrel"

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run_benchmarks(out):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    cpu = os.environ.get("VANTREL_BENCH_CPU", "1")
    subprocess.run(["taskset", "-c", cpu, os.path.join(ROOT, "build/native/bench/vantrel_bench"),
                    "--benchmark_filter=Encriptar_Curve", f"--benchmark_out={out}",
                    "--benchmark_out_format=json"], check=True, stdout=subprocess.DEVNULL)


def series(runs, name):
    points = []
    for r in runs:
        base, _, rest = r["name"].partition("/")
        if base == name and r.get("run_type") == "iteration":
            points.append((int(rest.split("/")[0]), r["real_time"]))
    return sorted(points)


def jobs_plot(csv_path, out):
    curves = collections.defaultdict(list)
    with open(csv_path, newline="") as f:
        for row in csv.DictReader(f):
            curves[(row["command"], int(row["length"]))].append(
                (int(row["jobs"]), int(row["values_per_second"])))
    machine = ""
    if os.path.exists(csv_path + ".machine"):
        with open(csv_path + ".machine") as f:
            machine = f.read().strip()
    # Lines on the left, one CSV column on the right, on the same scale.
    fig, axes = plt.subplots(1, 2, figsize=(11, 4.8), sharey=True)
    styles = {"decrypt": "-", "encrypt": "--", "rekey": ":"}
    for (command, length), points in sorted(curves.items()):
        points.sort()
        verb, _, form = command.partition(" ")
        ax = axes[1] if form == "--csv" else axes[0]
        ax.plot([j for j, _ in points], [v / 1e6 for _, v in points], marker="o", markersize=3,
                linestyle=styles.get(verb, "-"), label=f"{verb}, {length} characters")
    for ax, title in zip(axes, ["--lines", "--csv, one column"]):
        ax.set_xlabel("--jobs")
        ax.set_title(f"Batch mode against jobs, {title}")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize="x-small")
    axes[0].set_ylabel("million values/s (into /dev/null)")
    if machine:
        fig.text(0.01, 0.01, machine, fontsize="x-small")
    fig.tight_layout(rect=(0, 0.04, 1, 1))
    fig.savefig(out, metadata={"Date": None})
    print(out)


def double_byte_plot(csv_path, out, trials=5000):
    os.makedirs(os.path.dirname(csv_path), exist_ok=True)
    with open(csv_path, "w") as f:
        subprocess.run([os.path.join(ROOT, "build/native/bench/vantrel_double_byte_success"),
                        "--csv", str(trials)], check=True, stdout=f)
    curves = collections.defaultdict(list)
    with open(csv_path, newline="") as f:
        for row in csv.DictReader(f):
            curves[int(row["code_page"])].append(
                (int(row["length"]), 100.0 * int(row["succeeded"]) / int(row["trials"])))
    fig, ax = plt.subplots(figsize=(7, 4.2))
    for page, points in sorted(curves.items()):
        points.sort()
        ax.plot([n for n, _ in points], [r for _, r in points], marker="o", markersize=3,
                label=f"code page {page}")
    ax.set_xlabel("plain-text length, ASCII characters")
    ax.set_ylabel("% of single encryptions that succeed")
    ax.set_title(f"Encryption under the double-byte code pages ({trials:,} calls a point)")
    ax.set_ylim(0, 100)
    ax.grid(True, alpha=0.3)
    ax.legend()
    fig.tight_layout()
    fig.savefig(out, metadata={"Date": None})
    print(out)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/bench/curves.json")
    if len(sys.argv) <= 1:
        run_benchmarks(path)
    with open(path) as f:
        data = json.load(f)
    runs = data["benchmarks"]
    fig, ax = plt.subplots(figsize=(7, 4.2))
    for name, label in [("BM_Encriptar_Curve_Search", "Encriptar (candidate search)"),
                        ("BM_Encriptar_Curve_LoopFastTransform",
                         "straightforward loop, fast transform")]:
        pts = series(runs, name)
        if pts:
            ax.plot([p[0] for p in pts], [p[1] for p in pts], marker="o", label=label)
    ax.set_yscale("log")
    ax.set_xlabel("characters")
    ax.set_ylabel("ms per call (mean, same draws)")
    ax.set_title(f"Encriptar against text length ({data['context']['date'][:10]})")
    ax.grid(True, which="both", alpha=0.3)
    ax.legend()
    fig.tight_layout()
    out = os.path.join(ROOT, "docs/encriptar_length.svg")
    fig.savefig(out, metadata={"Date": None})
    print(out)
    sweep = os.path.join(ROOT, "build/bench/jobs_sweep.csv")
    if os.path.exists(sweep):
        jobs_plot(sweep, os.path.join(ROOT, "docs/batch_jobs.svg"))
    double_byte_plot(os.path.join(ROOT, "build/bench/double_byte_success.csv"),
                     os.path.join(ROOT, "docs/double_byte_success.svg"))


if __name__ == "__main__":
    main()

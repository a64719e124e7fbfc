#!/usr/bin/env python3
"""Draws the performance guide's curves from the benchmarks' data.

Reads build/bench/jobs_sweep.csv (bench/jobs_sweep.sh) and draws values/s against --jobs, one line
per command and text length, into docs/images/jobs.png.

Usage: python3 bench/plots.py [--data build/bench/jobs_sweep.csv] [--out docs/images]
Redraw everything: bench/jobs_sweep.sh && python3 bench/plots.py
"""
import argparse
import collections
import csv
import os

import matplotlib

matplotlib.use("Agg")  # no display: files only
import matplotlib.pyplot as plt  # noqa: E402


def jobs_plot(rows, machine, path):
    curves = collections.defaultdict(list)
    for row in rows:
        curves[(row["command"], int(row["length"]))].append(
            (int(row["jobs"]), int(row["values_per_second"])))
    fig, ax = plt.subplots(figsize=(8, 5))
    for (command, length), points in sorted(curves.items()):
        points.sort()
        ax.plot([j for j, _ in points], [v / 1e6 for _, v in points], marker="o", markersize=3,
                linestyle="-" if command == "decrypt" else "--",
                label=f"{command} --lines, {length}-character texts")
    ax.set_xlabel("--jobs")
    ax.set_ylabel("million values/s (into /dev/null)")
    ax.set_title("vantrel batch mode: values/s against jobs")
    ax.grid(True, alpha=0.3)
    ax.legend(fontsize="small")
    if machine:
        fig.text(0.01, 0.01, machine, fontsize="x-small")
    fig.tight_layout(rect=(0, 0.03, 1, 1))
    fig.savefig(path, dpi=110)
    print(f"wrote {path}")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--data", default="build/bench/jobs_sweep.csv")
    parser.add_argument("--out", default="docs/images")
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    with open(args.data, newline="") as f:
        rows = list(csv.DictReader(f))
    machine = ""
    if os.path.exists(args.data + ".machine"):
        with open(args.data + ".machine") as f:
            machine = f.read().strip()
    jobs_plot(rows, machine, os.path.join(args.out, "jobs.png"))


if __name__ == "__main__":
    main()

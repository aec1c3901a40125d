#!/usr/bin/env python3
"""Prints the export benchmark's medians side by side, from Google Benchmark's
JSON output: the cost of each stage of a frame at both sizes, each encoder's
time and file size against libpng's defaults, and whole exports in frames per
second against the exporter as it was (one thread, libpng's defaults)."""

import json
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
median = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}
SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}
SIZES = ["500x500", "1920x1080"]


def ms(name):
    run = median[name]
    return run["real_time"] * SCALE[run["time_unit"]]


print("one frame, ms (median)          " + "".join(f"{size:>12}" for size in SIZES))
for stage, what in [("render", "clear + chaos game"), ("clear", "clear alone"),
                    ("rows", "rows to RGB bytes"), ("encode", "rows + PNG encoding"),
                    ("write", "rows + encoding + file")]:
    print(f"  {stage:7} {what:24}" + "".join(f"{ms(f'stage/{stage}/{size}'):12.3f}" for size in SIZES))

print("\nencoder (rows included)   " + "".join(f"{size:>12} {'size':>9}" for size in SIZES))
names = sorted({n.split("/")[1] for n in median if n.startswith("encoder/")})
for name in names:
    cells = ""
    for size in SIZES:
        base = median[f"encoder/libpng-defaults/{size}"]["bytes"]
        run = median[f"encoder/{name}/{size}"]
        cells += f"{ms(f'encoder/{name}/{size}'):9.3f} ms {run['bytes'] / base:8.2f}x"
    print(f"  {name:24}" + cells)
print("  (size: mean file of ten frames of the bundled morph, against libpng's defaults)")

print("\nwhole export, 600 frames of the bundled morph at 500 x 500")
before = [n for n in median if n.startswith("export/before/")][0]
before_fps = median[before]["fps"]
print(f"  as before: 1 job, libpng defaults  {before_fps:8.0f} fps")
now = sorted((int(n.split("/")[2]), n) for n in median if n.startswith("export/now/"))
one = median[now[0][1]]["fps"]
for jobs, name in now:
    fps = median[name]["fps"]
    print(f"  now: {jobs:2} jobs {fps:25.0f} fps  {fps / before_fps:6.1f}x before,"
          f" scaling {fps / one / jobs:4.2f} x jobs")

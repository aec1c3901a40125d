#!/usr/bin/env python3
"""Prints the export benchmark's medians side by side, from Google Benchmark's
JSON output: the cost of each stage of a frame at both sizes, the row
conversion against its earlier forms, each encoder's time and file size
against libpng's defaults, a 3840 x 2160 still on 1 job and on every core,
whole exports in frames per second against the exporter as it was first (one
thread, libpng's defaults), and the export on every core against drawing the
same frames with no output, measured in the same run."""

import json
import sys

with open(sys.argv[1]) as f:
    report = json.load(f)
runs = report["benchmarks"]
# By name alone, without Google Benchmark's "/iterations:3/real_time".
median = {r["run_name"].split("/iterations:")[0].removesuffix("/real_time"): r
          for r in runs if r.get("aggregate_name") == "median"}
SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}
SIZES = ["500x500", "1920x1080"]


def ms(name):
    run = median[name]
    return run["real_time"] * SCALE[run["time_unit"]]


def named(prefix):
    return sorted((int(n.split("/")[2]), n) for n in median if n.startswith(prefix))


print("one frame, ms (median)               " + "".join(f"{size:>12}" for size in SIZES))
for name, what in [("stage/render", "clear + chaos game"), ("stage/clear", "clear alone"),
                   ("stage/rows", "rows to RGB bytes"),
                   ("rows/three-words", "  as three words, copied"), ("rows/bytes", "  a byte at a time"),
                   ("stage/encode", "rows + PNG encoding"), ("stage/write", "rows + encoding + file"),
                   ("stage/write-texts", "  with the command and the set")]:
    print(f"  {what:35}" + "".join(f"{ms(f'{name}/{size}'):12.3f}" for size in SIZES))

print("\nencoder (rows included)   " + "".join(f"{size:>12} {'size':>9}" for size in SIZES))
for name in sorted({n.split("/")[1] for n in median if n.startswith("encoder/")}):
    cells = ""
    for size in SIZES:
        base = median[f"encoder/libpng-defaults/{size}"]["bytes"]
        run = median[f"encoder/{name}/{size}"]
        cells += f"{ms(f'encoder/{name}/{size}'):9.3f} ms {run['bytes'] / base:8.2f}x"
    print(f"  {name:24}" + cells)
print("  (size: mean file of ten frames of the bundled morph, against libpng's defaults)")

stills = named("still/3840x2160/")
print("\na 3840 x 2160 still, rows + encoding: " +
      ", ".join(f"{ms(name):.1f} ms on {jobs} job{'s' if jobs > 1 else ''}" for jobs, name in stills))

print("\nwhole export, 600 frames of the bundled morph at 500 x 500")
before_fps = median["export/before/1"]["fps"]
print(f"  first exporter: 1 job, libpng defaults  {before_fps:8.0f} fps")
now = named("export/now/")
one = median[now[0][1]]["fps"]
for jobs, name in now:
    fps = median[name]["fps"]
    print(f"  now: {jobs:2} jobs {fps:30.0f} fps  {fps / before_fps:6.1f}x first,"
          f" scaling {fps / one / jobs:4.2f} x jobs")
cores, last = now[-1]
draw = ms(f"export/draw-only/{cores}")
zlib = ms(f"export/zlib/{cores}")
print(f"\non {cores} jobs: drawing alone {draw:.1f} ms, PNG files {ms(last):.1f} ms"
      f" ({zlib:.1f} ms with zlib)")
print(f"  export / drawing: {ms(last) / draw:.2f} (target: 3 at most)")
load = report["context"].get("load_avg")
if load:
    print("  load average at the start: " + ", ".join(f"{x:.1f}" for x in load))
try:
    with open("/proc/loadavg") as f:
        print("  load average at the end:   " + ", ".join(f.read().split()[:3]))
except OSError:
    pass

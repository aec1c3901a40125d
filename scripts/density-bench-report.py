#!/usr/bin/env python3
"""Reports, from density_bench's JSON output: the walk alone in each variant
the processor has; the density renderer's samples a second on one core
against the naive loop at 500 x 500, 1920 x 1080 and 3840 x 2160, beside the
figures the page had before; each form of plotting at each size; the tone
map on one job and on every core; the scaling of one 3840 x 2160 still
from 1 job to every core; every core over one at 1920 x 1080 and
3840 x 2160, at the bench's few samples a pixel and at the exporter's
default quality; and the 1920 x 1080 quality-1000 still against the naive
loop's run of its samples on every core. With --page, the same tables go into the page's
density section.

usage: density-bench-report.py BENCH.json [--page PAGE]"""

import re

from benchpage import arguments, markers, measured, report, table

args, bench = arguments()
median, label = {}, {}
for r in bench["benchmarks"]:
    if r.get("aggregate_name") == "median" and "items_per_second" in r:
        name = re.sub(r"/real_time$", "", r["run_name"])
        median[name] = r["items_per_second"] / 1e6
        label[name] = r.get("label", "")

# The one-core figures the page held before this run, by size (the rows
# with a ratio: the plot forms' rows begin alike).
before = {}
if args.page:
    with open(args.page, encoding="utf-8") as f:
        page = f.read()
    begin, end = markers("density")
    if begin in page and end in page:
        old = page.split(begin)[1].split(end)[0]
        for size, value in re.findall(r"^\| (\d+ × \d+) \| [\d.]+ \| ([\d.]+) \| \*\*[\d.]+×\*\* \|", old, re.M):
            before[size] = float(value)

parts = [measured(args.bench, bench)]

walks = sorted(name for name in median if name.startswith("BM_Walk/"))
plain = median[walks[0]]
parts.append(table(["the walk alone, fern, one core", "M samples/s", "against plain code"],
                   [[f"`{label[w]}`", f"{median[w]:.0f}", f"{median[w] / plain:.2f}×"] for w in walks]))

rows = []
for size, target in (("500/500", 2.0), ("1920/1080", 4.0), ("3840/2160", 5.0)):
    naive, density = median[f"BM_Naive/{size}"], median[f"BM_Density/{size}/1"]
    shown = size.replace("/", " × ")
    was = f"{before[shown]:.1f}" if shown in before else ""
    rows.append([shown, f"{naive:.1f}", f"{density:.1f}", f"**{density / naive:.2f}×**", f"≥ {target}×", was])
parts.append(table(["fern, one core", "naive, M samples/s", "density, M samples/s", "ratio", "target",
                    "density before"], rows))

forms = ["copies", "bands"]
rows = []
sizes = []
for name in median:
    m = re.match(r"BM_Form/(\d+)/(\d+)/\d/(\d+)/(\d+)$", name)
    if m and (m.group(1), m.group(2)) not in sizes:
        sizes.append((m.group(1), m.group(2)))
for width, height in sorted(sizes, key=lambda size: int(size[0]) * int(size[1])):
    for jobs in ("1", "0"):
        for quality in sorted({int(n.split("/")[-1]) for n in median
                               if n.startswith(f"BM_Form/{width}/{height}/") and n.split("/")[-2] == jobs}):
            rates = [median.get(f"BM_Form/{width}/{height}/{f + 1}/{jobs}/{quality}") for f in range(len(forms))]
            best = max(r for r in rates if r is not None)
            cells = [("**{:.0f}**" if r == best else "{:.0f}").format(r) if r is not None else "" for r in rates]
            rows.append([f"{width} × {height}", "1" if jobs == "1" else "every core", str(quality)] + cells)
parts.append(table(["plot form, M samples/s", "jobs", "quality"] + [f"`{f}`" for f in forms], rows))

one, every = median["BM_Tone/1"], median["BM_Tone/0"]
parts.append(f"The tone map of a 3840 × 2160 still: {3840 * 2160 / one / 1e3:.0f} ms on 1 job, "
             f"{3840 * 2160 / every / 1e3:.0f} ms on every core ({every / one:.1f}×).")

one = median["BM_Density/3840/2160/1"]
counts = sorted(int(name.split("/")[-1]) for name in median if name.startswith("BM_Density/3840/2160/"))
rows = []
for n in counts:
    rate = median[f"BM_Density/3840/2160/{n}"]
    rows.append([str(n), f"{rate:.1f}", f"{rate / one:.2f}×", f"{rate / one / n:.2f}"])
parts.append(table(["one 3840 × 2160 still: jobs", "M samples/s", "speed-up", "per job (target ≥ 0.7)"], rows))

# Every core over one at each size the targets name, at the bench's
# quality and at the exporter's default.
rows = []
for size, target in (("1920/1080", 12), ("3840/2160", 11)):
    every = max(int(name.split("/")[-1]) for name in median if name.startswith(f"BM_Density/{size}/"))
    for quality, alone, many in (
            ("4", median[f"BM_Density/{size}/1"], median[f"BM_Density/{size}/{every}"]),
            ("100", median[f"BM_Scaling/{size}/1"], median[f"BM_Scaling/{size}/0"])):
        rows.append([size.replace("/", " × "), quality, str(every), f"{alone:.1f}", f"{many:.1f}",
                     f"**{many / alone:.2f}×**", f"≥ {target}×"])
parts.append(table(["every core over one", "quality", "jobs", "1 job, M samples/s", "every core, M samples/s",
                    "ratio", "target"], rows))

still, naive = median["BM_Still"], median["BM_NaiveEveryCore"]
samples = 1000 * 1920 * 1080 / 1e6
parts.append(f"The 1920 × 1080 quality-1000 fern still on every core, drawn, toned and encoded as PNG: "
             f"**{samples / still:.2f} s** (target ≤ 1.5 s); the naive loop's run of its samples on every core "
             f"{samples / naive:.2f} s: **{still / naive:.1f}×** as fast (target ≥ 2.2×).")

report("\n\n".join(parts), args.page, "density")

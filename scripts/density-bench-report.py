#!/usr/bin/env python3
"""Reports the density renderer's samples a second on one core against the
naive loop at 500 x 500 and 3840 x 2160, and the scaling of one 3840 x 2160
still from 1 job to every core, from density_bench's JSON output. With
--page, the same tables go into the page's density section.

usage: density-bench-report.py BENCH.json [--page PAGE]"""

import re

from benchpage import arguments, measured, report, table

args, bench = arguments()
median = {re.sub(r"/real_time$", "", r["run_name"]): r["items_per_second"] / 1e6
          for r in bench["benchmarks"] if r.get("aggregate_name") == "median"}

rows = []
for size, target in (("500/500", 1.5), ("3840/2160", 5.0)):
    naive, density = median[f"BM_Naive/{size}"], median[f"BM_Density/{size}/1"]
    rows.append([size.replace("/", " × "), f"{naive:.1f}", f"{density:.1f}", f"**{density / naive:.2f}×**",
                 f"≥ {target}×"])
parts = [measured(args.bench, bench),
         table(["fern, one core", "naive, M samples/s", "density, M samples/s", "ratio", "target"], rows)]

one = median["BM_Density/3840/2160/1"]
counts = sorted(int(name.split("/")[-1]) for name in median if name.startswith("BM_Density/3840/2160/"))
rows = []
for n in counts:
    rate = median[f"BM_Density/3840/2160/{n}"]
    rows.append([str(n), f"{rate:.1f}", f"{rate / one:.2f}×", f"{rate / one / n:.2f}"])
parts.append(table(["one 3840 × 2160 still: jobs", "M samples/s", "speed-up", "per job (target ≥ 0.7)"], rows))

report("\n\n".join(parts), args.page, "density")

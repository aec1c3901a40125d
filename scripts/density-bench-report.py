#!/usr/bin/env python3
"""Prints the density renderer's samples a second on one core against the
naive loop at 500 x 500 and 3840 x 2160, and the scaling of one 3840 x 2160
still from 1 job to every core, from density_bench's JSON output, with the
load average at the end of the run.

usage: density-bench-report.py BENCH.json"""

import json
import re
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
median = {re.sub(r"/real_time$", "", r["run_name"]): r["items_per_second"] / 1e6
          for r in runs if r.get("aggregate_name") == "median"}

with open("/proc/loadavg") as f:
    load = f.read().split()[0]
print(f"(load average {load} at the end: other work on the machine moves these figures)")
print("density samples a second, one core   naive M/s  density M/s  ratio  target")
for size, target in (("500/500", 1.5), ("3840/2160", 5.0)):
    naive, density = median[f"BM_Naive/{size}"], median[f"BM_Density/{size}/1"]
    print(f"{size.replace('/', ' x '):>11} {naive:30.1f} {density:12.1f} {density / naive:6.2f}x"
          f"  >= {target}x")

print()
print("one 3840 x 2160 still   jobs  M samples/s  speed-up  per job")
one = median["BM_Density/3840/2160/1"]
jobs = sorted(int(name.split("/")[-1]) for name in median if name.startswith("BM_Density/3840/2160/"))
for n in jobs:
    rate = median[f"BM_Density/3840/2160/{n}"]
    print(f"{'':>22} {n:5d} {rate:12.1f} {rate / one:8.2f}x {rate / one / n:8.2f}")

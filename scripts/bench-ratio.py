#!/usr/bin/env python3
"""Prints the medians of the renderer benchmarks and the ratio of renderIFS
to the chaos game's floor, from Google Benchmark's JSON output; with the
output of bench-window.py too, the window's swap rate against its floor at
each size, and what an animation frame (two swaps) costs in each.

usage: bench-ratio.py BENCH.json [WINDOW.json]"""

import json
import re
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
# Keyed by name and arguments, without a "/min_time:..." a benchmark may set.
median = {re.sub(r"/min_time:[0-9.]+", "", r["run_name"]): r
          for r in runs if r.get("aggregate_name") == "median"}


def us(name):
    run = median[name]
    assert run["time_unit"] == "ns", run["time_unit"]
    return run["real_time"] / 1000


ITERATIONS = 65535
render, floor = us("BM_RenderIFS"), us("BM_ChainFloor")
print(f"renderIFS     {render:8.1f} us a render, {render * 1000 / ITERATIONS:5.2f} ns an iteration")
print(f"chain floor   {floor:8.1f} us a render, {floor * 1000 / ITERATIONS:5.2f} ns an iteration")
print(f"clearData     {us('BM_ClearData'):8.1f} us for 500 x 500")
for size in ("500/500", "1920/1080"):
    print(f"after a render, {size.replace('/', ' x ')}: clearHits {us('BM_ClearHits/' + size):.1f} us,"
          f" a fill {us('BM_ClearFill/' + size):.1f} us")

if len(sys.argv) > 2:
    with open(sys.argv[2]) as f:
        window = json.load(f)
    print()
    print("us an animation frame (two swaps)   total  glDrawPixels  swaps  the rest")
    for size, found in window.items():
        for name in ("viewer", "floor"):
            run = found[name]
            total = 2e6 / run["swaps_per_s"]
            draw, swap = 2 * run["draw_us"], 2 * run["swap_us"]
            print(f"{size:>9} {name:<6} {run['swaps_per_s']:6.0f} swaps/s {total:8.0f} {draw:12.0f}"
                  f" {swap:6.0f} {total - draw - swap:9.0f}")
    print()
print(f"ratio renderIFS / chain floor: {render / floor:.2f}")
if len(sys.argv) > 2:
    for size, found in window.items():
        print(f"ratio window / fair floor, swaps a second, {size}: {found['ratio']:.2f}")

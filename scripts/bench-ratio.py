#!/usr/bin/env python3
"""Reports the medians of the renderer benchmarks and the ratio of renderIFS
to the chaos game's floor, from Google Benchmark's JSON output; with the
output of bench-window.py too, the window's swap rate against its floor at
each size, and what an animation frame (two swaps) costs in each. With --page,
the same tables go into the page's renderer section.

usage: bench-ratio.py BENCH.json [WINDOW.json] [--page PAGE]"""

import json
import re

from benchpage import arguments, measured, report, table

args, bench = arguments("window")
# Keyed by name and arguments, without a "/min_time:..." a benchmark may set.
median = {re.sub(r"/min_time:[0-9.]+", "", r["run_name"]): r
          for r in bench["benchmarks"] if r.get("aggregate_name") == "median"}


def us(name):
    run = median[name]
    assert run["time_unit"] == "ns", run["time_unit"]
    return run["real_time"] / 1000


ITERATIONS = 65535
render, floor = us("BM_RenderIFS"), us("BM_ChainFloor")
SIZES = ("500/500", "1920/1080")
parts = [measured(args.bench, bench),
         table(["a render of 65 535 steps, 500 × 500", "µs", "ns a step"],
               [["`renderIFS`, Heighway dragon", f"{render:.1f}", f"{render * 1000 / ITERATIONS:.2f}"],
                ["chain floor", f"{floor:.1f}", f"{floor * 1000 / ITERATIONS:.2f}"],
                ["**renderIFS / chain floor**", f"**{render / floor:.2f}**", ""]]),
         table(["clearing, µs", "500 × 500", "1920 × 1080"],
               [["the whole buffer (`clearData`)", f"{us('BM_ClearData'):.1f}", ""],
                ["after a render: the words it hit (`clearHits`)",
                 *(f"{us('BM_ClearHits/' + size):.1f}" for size in SIZES)],
                ["after a render: a fill", *(f"{us('BM_ClearFill/' + size):.1f}" for size in SIZES)]])]

if args.window:
    with open(args.window) as f:
        window = json.load(f)
    rows = []
    for size, found in window.items():
        for name in ("viewer", "floor"):
            run = found[name]
            total = 2e6 / run["swaps_per_s"]
            draw, swap = 2 * run["draw_us"], 2 * run["swap_us"]
            rows.append([f"{name}, {size.replace('x', ' × ')}", f"{run['swaps_per_s']:.0f}", f"{total:.0f}",
                         f"{draw:.0f}", f"{swap:.0f}", f"{total - draw - swap:.0f}"])
    parts.append(table(["an animation frame, µs", "swaps a second", "total", "`glDrawPixels` ×2", "swaps ×2",
                        "the rest"], rows))
    parts.append(table(["window / fair floor, swaps a second", *(size.replace("x", " × ") for size in window)],
                       [["ratio", *(f"**{found['ratio']:.2f}**" for found in window.values())]]))

report("\n\n".join(parts), args.page, "renderer")

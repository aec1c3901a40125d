#!/usr/bin/env python3
"""Prints the medians of the renderer benchmarks and the ratio of renderIFS
to the chaos game's floor, from Google Benchmark's JSON output."""

import json
import sys

with open(sys.argv[1]) as f:
    runs = json.load(f)["benchmarks"]
median = {r["run_name"]: r for r in runs if r.get("aggregate_name") == "median"}


def ns(name):
    run = median[name]
    assert run["time_unit"] == "ns", run["time_unit"]
    return run["real_time"]


ITERATIONS = 65535
render, floor, clear = ns("BM_RenderIFS"), ns("BM_ChainFloor"), ns("BM_ClearData")
print(f"renderIFS     {render / 1000:8.1f} us a render, {render / ITERATIONS:5.2f} ns an iteration")
print(f"chain floor   {floor / 1000:8.1f} us a render, {floor / ITERATIONS:5.2f} ns an iteration")
print(f"clearData     {clear / 1000:8.1f} us for 500 x 500")
print(f"ratio renderIFS / floor: {render / floor:.2f}")

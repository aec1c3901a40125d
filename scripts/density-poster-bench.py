#!/usr/bin/env python3
"""Draws one 16384 x 16384 density picture through the exporter under a
--memory limit, and prints its time, its peak memory (the child's largest
resident set, from getrusage) against the limit, and the strips it was drawn
in (the exporter says so on standard error), with the load average.

usage: density-poster-bench.py EXPORTER SAMPLE OUTPUT.png [OPTION ...]"""

import re
import resource
import subprocess
import sys
import time

exporter, sample, out, *options = sys.argv[1:]
MEMORY = "4G"
LIMIT = 4 * 2**30
args = [exporter, sample, "--size", "16384x16384", *options, "--memory", MEMORY, "-q", "-o", out]
with open("/proc/loadavg") as f:
    load = f.read().split()[0]
start = time.monotonic()
done = subprocess.run(args, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
seconds = time.monotonic() - start
if done.returncode != 0:
    sys.exit(done.stderr.strip())
peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024  # Linux gives kilobytes
said = re.search(r"drawn in (\d+) strips of (\d+) rows", done.stderr)
strips = f"{said.group(1)} strips of {said.group(2)} rows" if said else "one pass"
with open("/proc/loadavg") as f:
    load += " to " + f.read().split()[0]
print(f"16384 x 16384 {sample.split('/')[-1]} {' '.join(options)} --memory {MEMORY}: {seconds:.1f} s, "
      f"peak memory {peak / 2**30:.2f} GiB of the {LIMIT / 2**30:.0f} GiB allowed ({100 * peak / LIMIT:.0f} %), "
      f"{strips} (load average {load})")

#!/usr/bin/env python3
"""Writes the random sets of SEEDS seeds (default 1000) with ifsmorph-export
--random --count, checks them all with --check, draws each as a 500 x 500
density picture and prints the figures: how many maps, what the checker
said besides the window's two maps, the share of pixels lit, the time.

usage: random-sets.py PATH/TO/ifsmorph-export [SEEDS [FIRST]]"""

import collections
import os
import statistics
import subprocess
import sys
import tempfile
import time

from pngrows import png_rows

MORE_MAPS = "more than two maps: only the first two are drawn"


def lit_share(path):
    """The share of pixels with any colour in a 16-bit RGB or RGBA PNG."""
    channels, size, rows = png_rows(path)
    pixel = channels * size
    lit = sum(1 for line in rows for x in range(0, len(line), pixel) if any(line[x:x + 3 * size]))
    return lit / (len(rows) * len(rows[0]) // pixel)


def main():
    export = os.path.abspath(sys.argv[1])
    seeds = int(sys.argv[2]) if len(sys.argv) > 2 else 1000
    first = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    with tempfile.TemporaryDirectory(prefix="random-sets-") as folder:
        start = time.monotonic()
        subprocess.run([export, "--random", str(first), "--count", str(seeds), "-o", folder], check=True,
                       stdout=subprocess.DEVNULL)
        written = time.monotonic() - start
        names = [f"random-{seed}.ifs" for seed in range(first, first + seeds)]
        paths = [os.path.join(folder, name) for name in names]
        checked = subprocess.run([export, "--check", *paths], capture_output=True, text=True)
        others = [line for line in checked.stdout.splitlines()[:-1] if not line.endswith(MORE_MAPS)]
        maps = collections.Counter()
        for path in paths:
            with open(path) as f:
                maps[sum(1 for line in f if line.split()[0] not in ("#", "0"))] += 1
        shares, warned = [], 0
        png = os.path.join(folder, "picture.png")
        for path in paths:
            drawn = subprocess.run([export, path, "--quality", "100", "--size", "500x500", "-o", png],
                                   capture_output=True, text=True, check=True)
            warned += drawn.stderr != ""
            shares.append(lit_share(png))
    print(f"{seeds} seeds from {first}: written in {written:.1f} s ({1000 * written / seeds:.0f} ms a set)")
    print("maps: " + ", ".join(f"{n}: {maps[n]}" for n in sorted(maps)))
    print(f"--check: exit {checked.returncode}, {len(others)} lines besides '{MORE_MAPS}'"
          f"{': ' + others[0] if others else ''}")
    print(f"density pictures with a warning before them: {warned}")
    print(f"lit share of 500 x 500: least {min(shares):.3f}, median {statistics.median(shares):.3f}, "
          f"most {max(shares):.3f}; under 0.05: {sum(1 for s in shares if s < 0.05)}")
    return 0 if checked.returncode == 0 and not others and not warned and min(shares) >= 0.05 else 1


if __name__ == "__main__":
    sys.exit(main())

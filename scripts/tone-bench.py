#!/usr/bin/env python3
"""Draws six samples at each preset's defaults through the exporter and
prints, per picture, the share of lit pixels (any channel above 0) that have
a channel at its top value, and the contrast of the lit pixels: the 95th
percentile of their luminance over its median, beside the same figures of
the previous tone. With --page, the table goes into the page's tone section.

usage: tone-bench.py EXPORTER [--page PAGE] [--keep FOLDER] [OPTION ...]
(options after the exporter are given to every picture)"""

import argparse
import os
import subprocess
import sys
import tempfile

from benchpage import load_now, report, table
from pngrows import png_rows

SETS = ("fern", "leaf", "sierpinski", "heighway", "tree", "spiral3")
# The presets at the sizes they are meant for.
PRESETS = (("preview", "300x300"), ("video", "300x300"), ("print", "800x800"))
# The previous tone, alpha = 1.047 * 1.5 * log(1 + n/m), in today's options
# (docs/density.md, converting pictures of the previous tone).
PREVIOUS = ("--exposure", "1.71828", "--contrast", "1", "--brightness", "1.57")
# The density pictures the figures are asked of: at most this share clipped
# everywhere, and this contrast where the density varies.
MOST_CLIPPED = 10.0
LEAST_CONTRAST = 1.4
VARIED = ("fern", "leaf", "tree")


def read_png(path):
    """Rows of (r, g, b) bytes of an 8-bit RGB PNG, as the exporter writes one."""
    channels, size, rows = png_rows(path)
    if (channels, size) != (3, 1):
        raise SystemExit(f"{path}: not an 8-bit RGB PNG")
    return rows


def figures(path):
    """(percentage of lit pixels with a channel at 255, p95 / median of lit luminance, lit pixels)."""
    lit, clipped, levels = 0, 0, []
    for row in read_png(path):
        for x in range(0, len(row), 3):
            r, g, b = row[x], row[x + 1], row[x + 2]
            if r or g or b:
                lit += 1
                clipped += r == 255 or g == 255 or b == 255
                levels.append(0.2126 * r + 0.7152 * g + 0.0722 * b)
    if not lit:
        return 0.0, 0.0, 0
    levels.sort()
    median = levels[len(levels) // 2]
    p95 = levels[min(len(levels) - 1, int(0.95 * len(levels)))]
    return 100.0 * clipped / lit, (p95 / median if median else 0.0), lit


def measure():
    """The report's text and the pictures that miss what is wanted, and the page to write it into."""
    parser = argparse.ArgumentParser()
    parser.add_argument("exporter")
    parser.add_argument("--page")
    parser.add_argument("--keep", help="a folder to keep the pictures in")
    args, extra = parser.parse_known_args()
    samples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
    rows, failed = [], []
    load = load_now()
    with tempfile.TemporaryDirectory() as scratch:
        folder = args.keep or scratch
        os.makedirs(folder, exist_ok=True)
        for preset, size in PRESETS:
            for name in SETS:
                def draw(out, *more):
                    subprocess.run([args.exporter, os.path.join(samples, f"{name}.ifs"), "--preset", preset,
                                    "--size", size, "--depth", "8", *more, *extra, "-q", "-o", out], check=True)
                    return figures(out)
                clipped, contrast, lit = draw(os.path.join(folder, f"{name}-{preset}.png"))
                was_clipped, was_contrast, _ = draw(os.path.join(folder, f"{name}-{preset}-previous.png"), *PREVIOUS)
                wants = [f"≤ {MOST_CLIPPED:g} %"] + ([f"≥ {LEAST_CONTRAST:g}"] if preset == "print" and name in VARIED
                                                    else [])
                ok = clipped <= MOST_CLIPPED and (len(wants) == 1 or contrast >= LEAST_CONTRAST)
                if not ok:
                    failed.append(f"{name} at {preset}")
                rows.append([preset, size.replace("x", " × "), name, str(lit), f"{clipped:.1f} %", f"{contrast:.2f}",
                             ", ".join(wants), "yes" if ok else "**no**", f"{was_clipped:.1f} %",
                             f"{was_contrast:.2f}"])
    said = f" (load average {load:.1f})" if load is not None else ""
    text = (f"Each sample at the preset's defaults{said}" + (f", with {' '.join(extra)}" if extra else "") + ":\n\n" +
            table(["preset", "size", "set", "lit pixels", "lit with a channel at 255", "p95 / median of lit luminance",
                   "wanted", "met", "previous tone: at 255", "previous tone: p95 / median"], rows))
    return text, failed, args.page


text, failed, page = measure()
report(text, page, "tone")
if failed:
    sys.exit("not met: " + ", ".join(failed))

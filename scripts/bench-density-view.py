#!/usr/bin/env python3
"""The window's density view (the d key) in Xvfb with Mesa, as the window's
frame rate is measured (bench-window.py): its frames a second while playing
the bundled morph at 500 x 500 and 1920 x 1080, with the samples a pixel a
played frame holds (the quality of what s saves), and paused at 500 x 500
the time from a step (which starts the frame from its first batch) to a
picture of 100 samples a pixel. Prints the medians. Last, at both sizes, the
resident memory a paused view takes over the paused window's, while it sharpens to
--preset print's quality and once it is sharp, beside the exporter's figure
for drawing the picture it saves in one pass.

usage: bench-density-view.py BUILD_DIR [ROUNDS]
"""

import os
import queue
import re
import shlex
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from importlib import import_module  # noqa: E402

window = import_module("bench-window")


def window_of(program):
    return subprocess.run(["xdotool", "search", "--name", "ifsmorph$"], env=program.xvfb.env,
                          capture_output=True, text=True, check=True).stdout.split()[0]


def key(program, *names):
    subprocess.run(["xdotool", "windowfocus", window_of(program), "key", "--delay", "1", *names],
                   env=program.xvfb.env, check=True)


def quality_of_save(program):
    """Presses s; the quality of the command printed for the picture saved."""
    key(program, "s")
    while True:
        line = program.stdout.get(timeout=60)
        found = re.search(r"--quality (\S+)", line)
        if found:
            return float(found.group(1))


def resident_mb(program):
    with open(f"/proc/{program.proc.pid}/status") as status:
        return int(re.search(r"VmRSS:\s+(\d+)", status.read()).group(1)) / 1024


UNITS = {"bytes": 2**-20, "KB": 2**-10, "MB": 1, "GB": 2**10}


def one_pass_mb(exporter, command, out):
    """What the exporter says the picture of `command` takes in one pass
    (what it holds itself included), under a --memory too small for it."""
    words = shlex.split(command)[1:-2]  # less "-o NAME"

    def said(limit_kb, what):
        done = subprocess.run([exporter, *words, "--memory", f"{limit_kb}K", "-o", out], capture_output=True,
                              text=True, stdin=subprocess.DEVNULL, timeout=600)
        found = re.search(r" needs (\d+(?:\.\d+)?) (bytes|KB|MB|GB) " + what, done.stderr)
        return float(found.group(1)) * UNITS[found.group(2)]

    row = said(1024, "for a strip of one row")
    return said(int(1.1 * row * 1024), "in one pass")


def started(build, shim, w, h):
    """The viewer, its window at w x h."""
    viewer = window.Counted([os.path.join(build, "shell", "ifsmorph")], shim)
    try:
        viewer.wait_for("dataw = 500")
        if (w, h) != (500, 500):
            subprocess.run(["xdotool", "windowsize", window_of(viewer), str(w), str(h)], env=viewer.xvfb.env,
                           check=True)
            viewer.wait_for(f"dataw = {w}")
    except BaseException:
        viewer.stop()
        raise
    return viewer


def memory(build, shim, w, h):
    viewer = started(build, shim, w, h)
    try:
        key(viewer, "space")
        time.sleep(0.5)  # the window's last frame drawn
        paused = resident_mb(viewer)
        key(viewer, "d")
        most = paused
        while True:
            most = max(most, resident_mb(viewer))
            try:
                line = viewer.stdout.get(timeout=0.02)
            except queue.Empty:
                continue
            if line.startswith("Density: ") and line.endswith(", sharp"):
                break
        time.sleep(0.5)  # the worker's room given back
        sharp = resident_mb(viewer)
        key(viewer, "s")
        while not line.startswith("ifsmorph-export "):
            line = viewer.stdout.get(timeout=60)
        figure = one_pass_mb(os.path.join(build, "export", "ifsmorph-export"), line, "one-pass.png")
        print(f"density view, paused at {w} x {h} to 2000 samples a pixel: {most - paused:.0f} MB resident over the "
              f"paused window's at most while it sharpens, {sharp - paused:.0f} MB once sharp; the exporter's "
              f"one pass of that picture: {figure:.0f} MB")
    finally:
        viewer.stop()


def main():
    build = os.path.abspath(sys.argv[1])
    # The pictures s saves go to a folder of their own, removed at the end.
    saves = tempfile.mkdtemp(prefix="ifsmorph-bench-")
    os.chdir(saves)
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    shim = os.path.join(build, "bench", "libifsmorph_swapcount.so")
    for w, h in window.SIZES:
        viewer = started(build, shim, w, h)
        try:
            key(viewer, "d")
            viewer.wait_for("Density view")
            fps = [window.measure(viewer, 1.0)["swaps_per_s"] for _ in range(rounds)]
            viewer.proc.send_signal(signal.SIGCONT)
            played = [quality_of_save(viewer) for _ in range(rounds)]
            print(f"density view, playing at {w} x {h}: {statistics.median(fps):.1f} frames a second, "
                  f"{statistics.median(played):.1f} samples a pixel a frame (median of {rounds})")
            if (w, h) == (500, 500):
                key(viewer, "space")
                times = []
                for _ in range(rounds):
                    start = time.monotonic()
                    key(viewer, "Right")
                    while quality_of_save(viewer) < 100:
                        pass
                    times.append(time.monotonic() - start)
                print(f"density view, paused at 500 x 500: 100 samples a pixel {statistics.median(times):.2f} s "
                      f"after a step (median of {rounds}, a save's time included)")
        finally:
            viewer.stop()
    for w, h in window.SIZES:
        memory(build, shim, w, h)
    shutil.rmtree(saves, ignore_errors=True)


if __name__ == "__main__":
    main()

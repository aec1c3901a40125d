#!/usr/bin/env python3
"""The viewer's window against its fair floor, a bare GLUT loop that only
shows a buffer of the same size (bench/floor.cpp), each in an X server of its
own (Xvfb, Mesa's software GL). Both run side by side, paused in turn so that
only one draws at a time; their swaps are counted by a preloaded counter
(bench/swapcount.cpp). Prints the medians and writes them as JSON.

usage: bench-window.py BUILD_DIR OUT.json [ROUNDS [SECONDS]]
"""

import json
import os
import queue
import signal
import statistics
import subprocess
import sys
import threading
import time

SIZES = [(500, 500), (1920, 1080)]


class Xvfb:
    def __init__(self):
        read_end, write_end = os.pipe()
        self.proc = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24", "-br",
             "-nolisten", "tcp", "+extension", "GLX"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            self.display = ":" + numbers.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Counted:
    """A program in its own Xvfb with the swap counter preloaded."""

    def __init__(self, argv, shim):
        self.xvfb = Xvfb()
        env = dict(self.xvfb.env, LD_PRELOAD=shim)
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.stdout, self.stderr = queue.Queue(), queue.Queue()
        for stream, lines in ((self.proc.stdout, self.stdout), (self.proc.stderr, self.stderr)):
            threading.Thread(target=lambda s=stream, q=lines: [q.put(l.strip()) for l in s],
                             daemon=True).start()

    def wait_for(self, line, timeout=60):
        deadline = time.monotonic() + timeout
        while self.stdout.get(timeout=max(0.1, deadline - time.monotonic())) != line:
            pass

    def counters(self):
        """Swaps, ns in glDrawPixels, ns in swaps, and when they were read."""
        self.proc.send_signal(signal.SIGUSR1)
        while True:
            words = self.stderr.get(timeout=30).split()
            if words[:1] == ["swaps"]:
                return int(words[1]), int(words[3]), int(words[5]), time.monotonic()

    def stop(self):
        self.proc.send_signal(signal.SIGCONT)
        self.proc.terminate()
        self.proc.wait(timeout=10)
        self.xvfb.stop()


def measure(program, seconds):
    program.proc.send_signal(signal.SIGCONT)
    time.sleep(0.3)  # back up to speed
    s0, d0, w0, t0 = program.counters()
    time.sleep(seconds)
    s1, d1, w1, t1 = program.counters()
    program.proc.send_signal(signal.SIGSTOP)
    swaps = s1 - s0
    return {"swaps_per_s": swaps / (t1 - t0), "draw_us": (d1 - d0) / swaps / 1000,
            "swap_us": (w1 - w0) / swaps / 1000}


def main():
    build, out = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 7
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 1.0
    shim = os.path.join(build, "bench", "libifsmorph_swapcount.so")
    results = {}
    for w, h in SIZES:
        viewer = Counted([os.path.join(build, "shell", "ifsmorph")], shim)
        floor = Counted([os.path.join(build, "bench", "ifsmorph_floor"), str(w), str(h)], shim)
        try:
            viewer.wait_for("dataw = 500")
            if (w, h) != (500, 500):
                window = subprocess.run(["xdotool", "search", "--name", "ifsmorph$"],
                                        env=viewer.xvfb.env, capture_output=True, text=True,
                                        check=True).stdout.split()[0]
                subprocess.run(["xdotool", "windowsize", window, str(w), str(h)],
                               env=viewer.xvfb.env, check=True)
                viewer.wait_for(f"dataw = {w}")
            for program in (viewer, floor):
                program.proc.send_signal(signal.SIGSTOP)
            runs = {"viewer": [], "floor": []}
            for r in range(rounds):
                order = [("viewer", viewer), ("floor", floor)]
                for name, program in order if r % 2 == 0 else reversed(order):
                    runs[name].append(measure(program, seconds))
        finally:
            viewer.stop()
            floor.stop()
        size = f"{w}x{h}"
        results[size] = {name: {key: statistics.median(run[key] for run in found)
                                for key in found[0]} for name, found in runs.items()}
        results[size]["ratio"] = statistics.median(
            v["swaps_per_s"] / f["swaps_per_s"] for v, f in zip(runs["viewer"], runs["floor"]))
    with open(out, "w") as f:
        json.dump(results, f, indent=1)


if __name__ == "__main__":
    main()

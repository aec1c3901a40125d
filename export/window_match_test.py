#!/usr/bin/env python3
"""The viewer's window and the exporter draw the same frames: screenshots of
the running viewer on the bundled morph (pictures that depend on every random
draw) are each found, byte for byte, among the exporter's frames.

usage: window_match_test.py PATH/TO/ifsmorph-export PATH/TO/ifsmorph
"""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
import window_test  # noqa: E402
from window_test import Viewer, Xvfb  # noqa: E402
from export_test import SAMPLES, fast_picture_bytes, read_bytes  # noqa: E402
from waits import Deadline, scaled  # noqa: E402

EXPORT = None  # the built exporter, from the command line
SIZE = 500
FRAMES = 1200  # two passes through the bundled morph; the window is early in it


def screen_bytes(shot, w, h):
    """The w x h region at (0, 0) of a screenshot as RGB bytes, top row first."""
    offsets = []
    for mask in shot.masks:
        shift = (mask & -mask).bit_length() - 1
        offsets.append(shift // 8 if shot.lsb_first else shot.bytes_per_pixel - 1 - shift // 8)
    out = bytearray(w * h * 3)
    for y in range(h):
        row = shot.pixels[y * shot.bytes_per_line:y * shot.bytes_per_line + w * shot.bytes_per_pixel]
        for channel, offset in enumerate(offsets):
            out[y * w * 3 + channel:(y + 1) * w * 3:3] = row[offset::shot.bytes_per_pixel]
    return bytes(out)


class WindowAndExport(unittest.TestCase):
    def test_every_screenshot_is_one_of_the_exported_frames(self):
        files = {name: read_bytes(os.path.join(SAMPLES, name)).decode() for name in os.listdir(SAMPLES)}
        shots = []
        with Xvfb() as xvfb:
            viewer = Viewer(xvfb, files)
            try:
                viewer.wait_for_size(SIZE, SIZE, timeout=120)
                deadline = Deadline(60)
                while len(shots) < 4 and not deadline.passed():
                    picture = screen_bytes(xvfb.screenshot(), SIZE, SIZE)
                    if any(picture) and picture not in shots:  # black between a reshape and its render
                        shots.append(picture)
            finally:
                viewer.close()
        self.assertEqual(len(shots), 4, "the window showed fewer than four pictures")

        folder = tempfile.mkdtemp(prefix="ifsmorph-match-")
        self.addCleanup(shutil.rmtree, folder, True)
        done = subprocess.run([EXPORT, os.path.join(SAMPLES, "list.txt"), "--frames", f"0-{FRAMES - 1}",
                               "--size", f"{SIZE}x{SIZE}", "-o", folder],
                              capture_output=True, text=True, timeout=scaled(600), stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stdout)
        frames = {}
        for name in sorted(os.listdir(folder)):
            frames.setdefault(fast_picture_bytes(os.path.join(folder, name)), int(name[6:11]))
        self.assertEqual(len(frames), FRAMES)  # no two frames alike, so a match names one
        found = [frames.get(shot) for shot in shots]
        self.assertNotIn(None, found, f"frames of the screenshots: {found}")
        self.assertEqual(found, sorted(found))  # shown in the order they were taken


if __name__ == "__main__":
    EXPORT = os.path.abspath(sys.argv[1])
    window_test.EXE = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0]], verbosity=2)

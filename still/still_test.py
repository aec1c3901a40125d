#!/usr/bin/env python3
"""Runs ifsmorph-still as a user would and reads back the PNGs it writes.
Its pictures must put every pixel where the viewer's window does, so the
expectations come from the window tests.

usage: still_test.py PATH/TO/ifsmorph-still
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from window_test import FIXED_POINT, HIT_COLOUR, fixed_point_file, pixel_of  # noqa: E402

STILL = None  # the built program, from the command line


def read_png(path):
    """Width, height and rows of RGB tuples of an 8-bit RGB PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour, interlace) == (8, 2, 0), "not 8-bit RGB"
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw, stride = zlib.decompress(idat), width * 3
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - 3] if i >= 3 else 0
            up, corner = previous[i], previous[i - 3] if i >= 3 else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def lit(path):
    _, _, rows = read_png(path)
    return {(x, y): rgb for y, row in enumerate(rows) for x, rgb in enumerate(row) if rgb != (0, 0, 0)}


class Still(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ifsmorph-still-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_still(self, *args):
        return subprocess.run([STILL, *args], capture_output=True, text=True, timeout=60,
                              stdin=subprocess.DEVNULL)

    def test_a_fixed_point_lands_where_the_window_shows_it(self):
        key = self.write("fp.ifs", FIXED_POINT)
        for w, h in [(500, 500), (300, 200)]:
            with self.subTest(size=(w, h)):
                out = os.path.join(self.dir, f"fp-{w}.png")
                done = self.run_still(key, "--size", f"{w}x{h}", "-o", out)
                self.assertEqual(done.returncode, 0, done.stdout)
                self.assertEqual(done.stdout.splitlines(), [f"wrote {out}"])
                self.assertEqual(read_png(out)[:2], (w, h))
                self.assertEqual(lit(out), {pixel_of(0.5, 0.75, w, h): HIT_COLOUR})

    def test_frames_of_a_list_show_the_blend_of_that_frame(self):
        a, b = (0.5, 0.75), (1.5, 0.25)
        self.write("a.ifs", fixed_point_file(*a))
        self.write("b.ifs", fixed_point_file(*b))
        listed = self.write("list.txt", "a.ifs\nb.ifs\n")

        def expected(frame):  # the point at that frame of A -> B -> A
            k, t = divmod(frame % 200, 100)
            t /= 100
            first, second = (a, b) if k == 0 else (b, a)
            x, y = (first[i] * (1 - t) + second[i] * t for i in range(2))
            return {pixel_of(x, y, 500, 500): HIT_COLOUR}

        for frame in [0, 50, 150, 199, 250]:
            with self.subTest(frame=frame):
                out = os.path.join(self.dir, f"frame{frame}.png")
                self.assertEqual(self.run_still(listed, "--frame", str(frame), "-o", out).returncode, 0)
                self.assertEqual(lit(out), expected(frame))

        folder = os.path.join(self.dir, "strip")
        done = self.run_still(listed, "--frames", "98-101", "-o", folder + "/")
        self.assertEqual(done.returncode, 0, done.stdout)
        self.assertEqual(sorted(os.listdir(folder)),
                         [f"frame-{n:05d}.png" for n in range(98, 102)])
        for n in range(98, 102):
            self.assertEqual(lit(os.path.join(folder, f"frame-{n:05d}.png")), expected(n))

    def test_bad_input_says_why_in_one_line_and_writes_nothing(self):
        good = self.write("good.ifs", FIXED_POINT)
        bad = self.write("bad.ifs", "1 0 0 0 0 .5 .5 .5\n")
        out = os.path.join(self.dir, "out.png")
        cases = [
            ([bad, "-o", out], f"Error: {bad}:1: no bounds entry: the file ends after 1 map"),
            ([os.path.join(self.dir, "gone.ifs"), "-o", out],
             f"Error: {self.dir}/gone.ifs: cannot open: No such file or directory"),
            ([os.path.join(self.dir, "gone.txt"), "-o", out],
             "Error: could not open file list in gone.txt"),
            ([self.write("empty.txt", ""), "-o", out],
             f"Error: {self.dir}/empty.txt: the list names no parameter files"),
            ([good, "--size", "0x5", "-o", out], "Error: --size 0x5: wants WxH, each from 1 to 16384"),
            ([good, "-o", os.path.join(self.dir, "no", "out.png")],
             f"Error: {self.dir}/no/out.png: cannot write: No such file or directory"),
            ([good], f"Error: {good}: no output given with -o"),
        ]
        for args, line in cases:
            with self.subTest(line=line):
                done = self.run_still(*args)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout.splitlines(), [line])
        self.assertEqual(sorted(os.listdir(self.dir)), ["bad.ifs", "empty.txt", "good.ifs"])

    def test_the_bundled_keyframes_draw_their_sets(self):
        samples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
        names = sorted(n for n in os.listdir(samples) if n.endswith(".ifs"))
        pictures = {}
        for name in names:
            out = os.path.join(self.dir, name + ".png")
            done = self.run_still(os.path.join(samples, name), "--size", "300x300", "-o", out)
            self.assertEqual(done.returncode, 0, done.stdout)
            pictures[name] = lit(out)
            self.assertTrue(pictures[name], f"{name} draws nothing")

        # The Cantor set lies on one row, in the outer thirds of [0, 1] only;
        # the first few points, on their way there from a random start, do not.
        rows = [y for _, y in pictures["cantor.ifs"]]
        row = max(set(rows), key=rows.count)
        self.assertLess(len(rows) - rows.count(row), 10)
        cantor = [(x, y) for x, y in pictures["cantor.ifs"] if y == row]
        with open(os.path.join(samples, "cantor.ifs")) as f:
            bounds = [float(v) for v in f.read().splitlines()[-1].split()[1:]]
        x_low, x_high = bounds[1], bounds[3]
        column = [int((x - x_low) / (x_high - x_low) * 300) for x in (1 / 3, 2 / 3)]
        self.assertTrue(any(x < column[0] for x, _ in cantor))
        self.assertTrue(any(x > column[1] for x, _ in cantor))
        self.assertFalse([x for x, _ in cantor if column[0] < x < column[1]])

        # The generator is never seeded: a second run draws the same picture.
        again = os.path.join(self.dir, "again.png")
        self.run_still(os.path.join(samples, "heighway.ifs"), "--size", "300x300", "-o", again)
        with open(again, "rb") as second, open(os.path.join(self.dir, "heighway.ifs.png"), "rb") as first:
            self.assertEqual(second.read(), first.read())

        # The dragons are tiles: they fill much of the box around them.
        for name in ["heighway.ifs", "twindragon.ifs"]:
            xs, ys = [x for x, _ in pictures[name]], [y for _, y in pictures[name]]
            box = (max(xs) - min(xs) + 1) * (max(ys) - min(ys) + 1)
            self.assertGreater(len(pictures[name]) / box, 0.3, name)

    def test_help_prints_the_usage(self):
        done = self.run_still("--help")
        self.assertEqual(done.returncode, 0)
        self.assertTrue(done.stdout.startswith("usage: ifsmorph-still INPUT"))


if __name__ == "__main__":
    STILL = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)

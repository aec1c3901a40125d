#!/usr/bin/env python3
"""Runs ifsmorph-export --random as a user would: the parameter files it
writes, read back as numbers, checked by --check and drawn by the exporter.

usage: random_test.py PATH/TO/ifsmorph-export
"""

import math
import os
import sys
import unittest

import export_test
from export_test import ExporterTest, read_bytes
from density_test import read_density_png

SEEDS = range(0, 10)
MORE_MAPS = "more than two maps: only the first two are drawn"


def read_set(path):
    """The maps (a, b, c, d, e, f, p) and bounds (y-low, x-low, y-high, x-high) of a written set."""
    maps, bounds = [], None
    with open(path) as f:
        for line in f:
            if line.startswith("#"):
                continue
            words = line.split()
            if words[0] == "0":
                bounds = [float(w) for w in words[1:]]
            else:
                maps.append([float(w) for w in words[1:]])
    return maps, bounds


def singular_values(a, b, c, d):
    total, det = a * a + b * b + c * c + d * d, a * d - b * c
    root = math.sqrt(max(0.0, total * total / 4 - det * det))
    return math.sqrt(max(0.0, total / 2 - root)), math.sqrt(total / 2 + root)


class Random(ExporterTest):

    def random(self, seed, name):
        out = os.path.join(self.dir, name)
        done = self.run_export("--random", str(seed), "-o", out)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, f"wrote random set {seed} to {out}\n", ""))
        return out

    def test_each_seed_writes_contractive_maps_weighted_by_determinant_that_check_and_draw_clean(self):
        for seed in SEEDS:
            with self.subTest(seed=seed):
                path = self.random(seed, f"{seed}.ifs")
                maps, bounds = read_set(path)
                self.assertTrue(2 <= len(maps) <= 6, maps)
                dets = [abs(a * d - b * c) for a, b, c, d, _, _, _ in maps]
                for (a, b, c, d, _, _, p), det in zip(maps, dets):
                    low, high = singular_values(a, b, c, d)
                    self.assertGreaterEqual(low, 0.2)
                    self.assertLessEqual(high, 0.85)
                    self.assertAlmostEqual(p, det / sum(dets), places=14)
                # Square but for rounding outwards to hundredths of its side, as --check suggests it.
                self.assertAlmostEqual(bounds[2] - bounds[0], bounds[3] - bounds[1], delta=0.02 * (bounds[2] - bounds[0]))
                # The checker's only word on the file is that the window draws two of its maps
                # (at the third, after the comment line).
                done = self.run_export("--check", path)
                said = [f"{path}:4: warning: {MORE_MAPS}"] if len(maps) > 2 else []
                self.assertEqual((done.returncode, done.stdout.splitlines(), done.stderr),
                                 (0, said + [f"1 file: 0 errors, {len(said)} warning{'' if said else 's'}"], ""))
                # The density picture draws every map: no warning before it, and a twentieth lit.
                png = os.path.join(self.dir, f"{seed}.png")
                drawn = self.run_export(path, "--quality", "100", "--size", "500x500", "-o", png)
                self.assertEqual((drawn.returncode, drawn.stderr), (0, ""))
                _, _, rows = read_density_png(png)
                lit = sum(1 for row in rows for pixel in row if any(pixel[:3]))
                self.assertGreaterEqual(lit, 0.05 * 500 * 500)

    def test_a_seed_writes_the_same_bytes_again_and_another_seed_other_bytes(self):
        first = read_bytes(self.random(27, "a.ifs"))
        self.assertEqual(read_bytes(self.random(27, "b.ifs")), first)
        self.assertNotEqual(read_bytes(self.random(28, "c.ifs")), first)
        self.assertTrue(first.startswith(b"# random set 27: ifsmorph-export --random 27 writes it again\n"))

    def test_count_writes_consecutive_seeds_and_a_list_the_morph_plays(self):
        folder = os.path.join(self.dir, "made", "here")
        done = self.run_export("--random", "5", "--count", "3", "-o", folder)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (0, f"wrote random sets 5 to 7 and their list.txt to {folder}\n", ""))
        names = [f"random-{seed}.ifs" for seed in (5, 6, 7)]
        self.assertEqual(sorted(os.listdir(folder)), sorted(names + ["list.txt"]))
        with open(os.path.join(folder, "list.txt")) as f:
            self.assertEqual(f.read(), "".join(name + "\n" for name in names))
        for seed, name in zip((5, 6, 7), names):
            self.assertEqual(read_bytes(os.path.join(folder, name)), read_bytes(self.random(seed, name)))
        frame = os.path.join(self.dir, "frame.png")
        played = self.run_export(os.path.join(folder, "list.txt"), "--frame", "250", "--no-warnings", "-o", frame)
        self.assertEqual((played.returncode, played.stderr), (0, ""))
        self.assertTrue(os.path.exists(frame))

    def test_what_random_refuses_is_one_line_and_no_file(self):
        out = os.path.join(self.dir, "x.ifs")
        cases = [
            (["--random", "seven", "-o", out], "Error: --random seven: wants a whole number from 0 to 18446744073709551615"),
            (["--random", "1"], "Error: --random: no output given with -o"),
            (["--random", "1", "--count", "0", "-o", out], "Error: --count 0: wants a number of sets from 1 to 1000"),
            (["--random", "1", "--count", "1001", "-o", out], "Error: --count 1001: wants a number of sets from 1 to 1000"),
            (["--count", "3", "-o", out], "Error: --count requires --random"),
            (["--random", "1", "--size", "9x9", "-o", out], "Error: --random: draws nothing, so it takes no --size"),
            (["--random", "18446744073709551615", "--count", "2", "-o", out],
             "Error: --count 2: seeds from 18446744073709551615 on run past 18446744073709551615"),
            (["--random", "1", "-o", os.path.join(self.dir, "none", "x.ifs")],
             f"Error: {os.path.join(self.dir, 'none', 'x.ifs')}: cannot write: No such file or directory"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                done = self.run_export(*args)
                status = 1 if "cannot write" in line else 2  # a failure, or a usage error
                self.assertEqual((done.returncode, done.stdout, done.stderr), (status, "", line + "\n"))
                self.assertEqual(os.listdir(self.dir), [])


if __name__ == "__main__":
    export_test.EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)

#!/usr/bin/env python3
"""Plants the failures a long export meets, from outside, in the real
ifsmorph-export: memory that runs out at each point after a file has been
started, threads the system will not start. Each must end in one Error: line
and status 1 with nothing half-written left, or in a whole result.

The faults come from a preloaded library (testsupport/faults.cpp); the
exporter has no switch for them.

usage: faults_test.py PATH/TO/ifsmorph-export PATH/TO/libifsmorph_faults.so [TEST ...]
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testsupport"))
from waits import scaled  # noqa: E402

EXPORT = None  # the built program, from the command line
FAULTS = None  # the preloaded library
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "list.txt")
FRAME = re.compile(r"frame-\d+\.png")
PNG_END = b"IEND\xaeB`\x82"


def digests(folder, names):
    found = {}
    for name in names:
        with open(os.path.join(folder, name), "rb") as f:
            found[name] = hashlib.sha256(f.read()).digest()
    return found


def whole_png(path):
    with open(path, "rb") as f:
        data = f.read()
    return data.startswith(b"\x89PNG\r\n\x1a\n") and data.endswith(PNG_END)


class Faults(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ifsmorph-faults-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.out = os.path.join(self.dir, "out")
        self.log = os.path.join(self.dir, "log")

    def run_export(self, args, fault=None, env=None, wrapper=(), writable=False):
        """The exporter with the fault planted, started through `wrapper`; what
        it did and what the library saw. `writable`: for any user."""
        shutil.rmtree(self.out, True)
        os.mkdir(self.out)
        with open(self.log, "w"):
            pass
        if writable:
            os.chmod(self.out, 0o777)
            os.chmod(self.log, 0o666)
        planted = [f"LD_PRELOAD={FAULTS}", f"IFSMORPH_FAULT_LOG={self.log}"]
        if fault:
            planted.append(f"IFSMORPH_FAULT={fault}")
        done = subprocess.run([*wrapper, "env", *planted, EXPORT, SAMPLES, *args], capture_output=True,
                              text=True, timeout=scaled(120), env=env, stdin=subprocess.DEVNULL)
        with open(self.log) as f:
            return done, f.read().split()

    def assert_clean_failure(self, done, whole_frames_may_stay):
        """Status 1, one Error: line on standard error and nothing else, and no
        temporary, no part of a file."""
        lines = done.stderr.splitlines()
        self.assertEqual((done.returncode, done.stdout), (1, ""), lines)
        self.assertEqual(len(lines), 1, lines)
        self.assertTrue(lines[0].startswith("Error: "), lines)
        left = sorted(os.listdir(self.out))
        if not whole_frames_may_stay:
            self.assertEqual(left, [], lines)
        for name in left:  # frames finished before the failure are whole
            self.assertTrue(FRAME.fullmatch(name) and whole_png(os.path.join(self.out, name)), left)

    def assert_whole(self, done, names):
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(sorted(os.listdir(self.out)), names)

    def test_memory_that_runs_out_at_each_allocation_is_one_error_line(self):
        # Every allocation in turn in the window between two events fails
        # once, until the window holds no more allocations.
        frames = [f"frame-{n:06d}.png" for n in range(6)]
        cases = [  # what, arguments, the window, what a whole run leaves, whether frames may stay,
            # the file the error line names, when it is the file's error
            ("after the PNG temporary exists", ["--size", "64x64", "-o", "out/one.png"], "part:commit",
             ["one.png"], False, "out/one.png: "),
            ("after ffmpeg has started: buffers, threads, the workers' copies",
             ["--frames", "0-2", "--size", "32x32", "--jobs", "2", "-o", "out/clip.mkv"], "fork:commit",
             ["clip.mkv"], False, ""),
            ("in the workers' copies before the first frame",
             ["--frames", "0-5", "--size", "32x32", "--jobs", "3", "-o", "out"], "thread:part",
             frames, True, ""),
        ]
        for what, args, window, whole, frames_may_stay, named in cases:
            with self.subTest(what):
                failures = 0
                for k in range(1, 200):
                    done, seen = self.run_export([self.dir + "/" + a if a.startswith("out") else a
                                                  for a in args], f"alloc:{window}:{k}")
                    if "fired" not in seen:
                        break  # past the window's last allocation
                    if done.returncode == 0:  # a failure that was worked around
                        self.assert_whole(done, whole)
                    else:
                        self.assert_clean_failure(done, frames_may_stay)
                        if named:
                            self.assertIn("Error: " + self.dir + "/" + named, done.stderr)
                        failures += 1
                else:
                    self.fail("the window never ended")
                self.assertGreater(failures, 0)

    def test_threads_that_cannot_start_mean_fewer_workers_or_one_error_line(self):
        frames = [f"frame-{n:06d}.png" for n in range(4)]
        png = ["--frames", "0-3", "--size", "40x40", "--jobs", "200", "-o", self.out]
        video = ["--frames", "0-3", "--size", "40x40", "--jobs", "200", "-o", os.path.join(self.out, "v.mkv")]
        plain, seen = self.run_export(png)
        self.assertEqual(plain.returncode, 0, plain.stdout + plain.stderr)
        self.assertEqual(seen.count("thread"), 4)  # no more workers than frames, however many jobs
        expected = digests(self.out, frames)
        cases = [  # arguments, threads that start, the error line or what is written
            (png, 0, "Error: cannot start a worker thread: Resource temporarily unavailable"),
            (video, 0, "Error: cannot start a worker thread: Resource temporarily unavailable"),
            (png, 1, frames),
            (video, 2, ["v.mkv"]),
        ]
        for args, allowed, outcome in cases:
            with self.subTest(args=args[-1], threads=allowed):
                done, seen = self.run_export(args, f"threads:{allowed}")
                self.assertEqual(seen.count("refused"), 1)
                if isinstance(outcome, str):
                    self.assert_clean_failure(done, False)
                    self.assertIn(outcome, done.stderr.splitlines())
                else:
                    self.assert_whole(done, outcome)
                    if outcome == frames:  # the same pictures on one worker
                        self.assertEqual(digests(self.out, frames), expected)

    def test_many_jobs_under_a_process_limit_draw_everything_on_the_threads_there_are(self):
        # 16 tasks at most, threads included, in a user namespace of its own,
        # where the limit counts only this run. Root is not held to the limit:
        # it runs as nobody, in files nobody may write.
        wrapper = ["unshare", "--user", "prlimit", "--nproc=16:16"]
        if os.geteuid() == 0:
            wrapper = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", *wrapper]
            os.chmod(self.dir, 0o755)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir, 0o755)
        # ffmpeg's own threads would count too. The stand-in execs cat rather
        # than forking it: the exporter's workers may have taken every task
        # left by then.
        with open(os.path.join(bin_dir, "ffmpeg"), "w") as f:
            f.write('#!/bin/sh\nfor a; do out=$a; done\nexec cat > "${out#file:}"\n')
        os.chmod(os.path.join(bin_dir, "ffmpeg"), 0o755)
        env = dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])
        cases = [
            (["-o", self.out], [f"frame-{n:06d}.png" for n in range(300)]),
            (["-o", os.path.join(self.out, "v.mkv")], ["v.mkv"]),
        ]
        for out, names in cases:
            with self.subTest(out=names[0]):
                done, seen = self.run_export(["--frames", "0-299", "--size", "64x64", "--jobs", "200", *out],
                                             env=env, wrapper=wrapper, writable=True)
                self.assertEqual(seen.count("refused"), 1, seen)  # the limit was met
                self.assert_whole(done, names)
        size = os.path.getsize(os.path.join(self.out, "v.mkv"))
        self.assertEqual(size, 300 * 64 * 64 * 3)  # every frame reached ffmpeg


if __name__ == "__main__":
    EXPORT = os.path.abspath(sys.argv[1])
    FAULTS = os.path.abspath(sys.argv[2])
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=2)

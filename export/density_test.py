#!/usr/bin/env python3
"""Runs ifsmorph-export's density stills (--quality and the options that go
with it) as a user would, and reads back the PNGs it writes: 8 or 16 bits a
channel, RGB or RGBA, with an sRGB chunk.

usage: density_test.py PATH/TO/ifsmorph-export
"""

import os
import re
import resource
import signal
import struct
import subprocess
import sys
import time
import unittest
import zlib

import export_test
from export_test import ExporterTest, read_bytes
from waits import cpu_seconds, scaled, wait_until  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
FERN = os.path.join(SAMPLES, "fern.ifs")
# Four maps halving the plane into the quarters of the unit square: the
# square itself, lit evenly, framed exactly by its bounds.
SQUARE = ("1 0.5 0 0 0.5 0 0 0.25\n2 0.5 0 0 0.5 0.5 0 0.25\n"
          "3 0.5 0 0 0.5 0 0.5 0.25\n4 0.5 0 0 0.5 0.5 0.5 0.25\n0 0 0 1 1\n")


def read_density_png(path):
    """(IHDR fields, chunk types, rows of pixel tuples) of an unfiltered 8- or 16-bit RGB or RGBA PNG."""
    data = read_bytes(path)
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, kinds = 8, b"", []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] == zlib.crc32(kind + body), kind
        kinds.append(kind.decode())
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    width, height, depth, colour = header[:4]
    channels = {2: 3, 6: 4}[colour]
    size = depth // 8
    stride = width * channels * size
    raw = zlib.decompress(idat)
    assert len(raw) == height * (stride + 1)
    rows = []
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        assert line[0] == 0, "a filtered row"
        values = struct.unpack(">%d%s" % (width * channels, "H" if size == 2 else "B"), line[1:])
        rows.append([values[x * channels:(x + 1) * channels] for x in range(width)])
    return header, kinds, rows


def mean_level(rows, top):
    """The mean of the colour channels, 0 ... 1."""
    total = sum(sum(p[:3]) for row in rows for p in row)
    return total / (3 * top * sum(len(row) for row in rows))


UNITS = {"bytes": 1, "KB": 2**10, "MB": 2**20, "GB": 2**30}


def bytes_needed(test, text, what):
    """The most bytes the exporter's rounded " needs N MB <what>" can mean."""
    needed = re.search(r" needs (\d+)(\.\d+)? (bytes|KB|MB|GB) " + what, text)
    test.assertTrue(needed, text)
    last_digit = 10.0 ** -len(needed.group(2) or ".")
    return (float(needed.group(1) + (needed.group(2) or "")) + last_digit / 2) * UNITS[needed.group(3)]


def memory_needed(test, out, *args):
    """The bytes the exporter says a strip of one row and one pass take (it
    counts what the program holds too, which differs from run to run by a
    little, and rounds them)."""
    def said(limit, what):
        done = test.run_export(*args, "--memory", "%dK" % (limit // 1024), "-o", out)
        return bytes_needed(test, done.stderr, what)
    least = said(1024, "for a strip of one row")
    return least, said(1.1 * least, "in one pass")


class DensityStill(ExporterTest):

    def still(self, *args, key=FERN, name="still.png"):
        out = os.path.join(self.dir, name)
        done = self.run_export(key, "--size", "96x72", *args, "-o", out)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertRegex(done.stdout, r"^wrote 1 frame to .* in \d+\.\d s\n$")
        return out

    def test_the_same_bytes_for_any_jobs_and_run_and_another_for_another_seed(self):
        first = read_bytes(self.still("--quality", "300", "--jobs", "1", name="one.png"))
        every = read_bytes(self.still("--quality", "300", name="every.png"))
        again = read_bytes(self.still("--quality", "300", name="again.png"))
        seven = read_bytes(self.still("--quality", "300", "--jobs", "7", name="seven.png"))
        self.assertEqual(every, first)
        self.assertEqual(again, first)
        self.assertEqual(seven, first)
        other = read_bytes(self.still("--quality", "300", "--seed", "1", name="other.png"))
        self.assertNotEqual(other, first)
        # Another seed is another grain of the same picture.
        a, b = read_density_png(self.still("--quality", "300", name="a.png"))[2], read_density_png(
            self.still("--quality", "300", "--seed", "1", name="b.png"))[2]
        self.assertAlmostEqual(mean_level(a, 65535), mean_level(b, 65535), delta=0.05 * mean_level(a, 65535))

    def test_16_bits_by_default_8_with_depth_8_each_with_srgb(self):
        header16, kinds16, rows16 = read_density_png(self.still("--quality", "200", name="16.png"))
        header8, kinds8, rows8 = read_density_png(self.still("--quality", "200", "--depth", "8", name="8.png"))
        self.assertEqual(header16, (96, 72, 16, 2, 0, 0, 0))
        self.assertEqual(header8, (96, 72, 8, 2, 0, 0, 0))
        for kinds in kinds16, kinds8:
            self.assertEqual(kinds[:4], ["IHDR", "sRGB", "gAMA", "cHRM"])
            self.assertEqual(kinds[-1], "IEND")
        # The same picture, each channel rounded to 8 bits.
        self.assertEqual(rows8, [[tuple((v * 255 + 32767) // 65535 for v in p) for p in row] for row in rows16])
        self.assertTrue(any(p != (0, 0, 0) for row in rows8 for p in row))

    def test_background_colour_and_transparent(self):
        header, _, rows = read_density_png(self.still("--quality", "100", "--background", "transparent",
                                                      name="clear.png"))
        self.assertEqual(header[2:4], (16, 6))  # RGBA
        alphas = [p[3] for row in rows for p in row]
        self.assertEqual(rows[0][0][3], 0)  # the fern's corner: nothing lands
        self.assertGreater(alphas.count(0), len(alphas) // 4)
        self.assertGreater(max(alphas), 30000)
        _, _, rows = read_density_png(self.still("--quality", "100", "--background", "#102030",
                                                 "--depth", "8", name="blue.png"))
        self.assertEqual(rows[0][0], (0x10, 0x20, 0x30))

    def test_fit_aspect_keeps_the_proportions_and_stretch_fills_the_picture(self):
        key = self.write("square.ifs", SQUARE)
        for fit, lit_width in [("aspect", 100), ("stretch", 200)]:
            with self.subTest(fit):
                out = os.path.join(self.dir, fit + ".png")
                done = self.run_export(key, "--quality", "50", "--size", "200x100", "--fit", fit,
                                       "--filter", "0", "--depth", "8", "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr)
                _, _, rows = read_density_png(out)
                columns = [x for x in range(200) if any(rows[y][x] != (0, 0, 0) for y in range(100))]
                self.assertAlmostEqual(len(columns), lit_width, delta=2)
                self.assertAlmostEqual((columns[0] + columns[-1]) / 2, 99.5, delta=1.5)  # centred
                lit_rows = [y for y in range(100) if any(p != (0, 0, 0) for p in rows[y])]
                self.assertAlmostEqual(len(lit_rows), 100, delta=2)

    def test_the_warnings_before_a_picture_are_of_the_game_it_draws(self):
        # Each set warned before the window's picture and before a density
        # picture as that picture is: a warning where it comes out black, none
        # where it is drawn.
        cases = [
            # The square's quarters, and map 1 stretching about its middle one step in a hundred:
            # the density picture is the square, the window's (maps 1 and 2 at even odds) runs off.
            ("1 2.5 0 0 2.5 -0.75 -0.75 0.01\n" + SQUARE.replace("0 0 0 1 1\n", "0 -4 -4 5 5\n"),
             "runs off to infinity", None),
            # Map 3 takes nearly every step, far off the rectangle: the density picture is black.
            ("1 0.5 0 0 0.5 0 0 0.01\n2 0.5 0 0 0.5 0.5 0.5 0.01\n3 0.5 0 0 0.5 50 50 1\n0 0 0 1 1\n",
             None, "misses 100% of the points"),
        ]
        for maps, window, density in cases:
            key = self.write("key.ifs", maps)
            for drawn, args, warned in [("window", [], window), ("density", ["--quality", "5", "--depth", "8"], density)]:
                with self.subTest(maps=maps, drawn=drawn):
                    out = os.path.join(self.dir, drawn + ".png")
                    done = self.run_export(key, "--size", "60x60", *args, "-o", out)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    warnings = [line for line in done.stderr.splitlines() if "runs off" in line or "misses" in line]
                    lit = len(export_test.lit(out)) if drawn == "window" else sum(
                        p != (0, 0, 0) for row in read_density_png(out)[2] for p in row)
                    if warned:
                        self.assertEqual(len(warnings), 1, done.stderr)
                        self.assertIn(warned, warnings[0])
                        self.assertLess(lit, 20)
                    else:
                        self.assertEqual(warnings, [])
                        self.assertGreater(lit, 40)

    def test_reversed_bounds_mirror_the_upright_picture_at_either_fit(self):
        # The square, its lower left quarter the brightest: each axis swapped
        # alone and both mirror the upright picture in the axes swapped,
        # neither cropped nor shrunk.
        maps = ("1 0.5 0 0 0.5 0 0 0.55\n2 0.5 0 0 0.5 0.5 0 0.15\n"
                "3 0.5 0 0 0.5 0 0.5 0.15\n4 0.5 0 0 0.5 0.5 0.5 0.15\n")
        for fit in "aspect", "stretch":
            pictures = {}
            for bounds, mirrored in [("0 0 1 1", (False, False)), ("0 1 1 0", (True, False)),
                                     ("1 0 0 1", (False, True)), ("1 1 0 0", (True, True))]:
                out = os.path.join(self.dir, "%s-%s.png" % (fit, bounds.replace(" ", "")))
                done = self.run_export(self.write("square.ifs", maps + "0 " + bounds + "\n"), "--quality", "200",
                                       "--size", "120x60", "--fit", fit, "--depth", "8", "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr)
                pictures[mirrored] = read_density_png(out)[2]
            upright = pictures[(False, False)]
            for (across, down), rows in pictures.items():
                with self.subTest(fit=fit, x_swapped=across, y_swapped=down):
                    expected = [row[::-1] if across else row for row in (upright[::-1] if down else upright)]
                    # Other numbers, other grain (the samples are seeded by the set): the same picture
                    # in the means of 6 x 6 blocks, within their grain (measured: at most 4 of 255;
                    # a picture cropped or shrunk by a pixel moves the square's edge blocks by tens).
                    def blocks(picture):
                        return [sum(sum(p[:3]) for row in picture[y:y + 6] for p in row[x:x + 6]) / 108
                                for y in range(0, 60, 6) for x in range(0, 120, 6)]
                    differences = [abs(a - b) for a, b in zip(blocks(expected), blocks(rows))]
                    self.assertLessEqual(max(differences), 8)
                    if across or down:
                        self.assertNotEqual(rows, upright)

    def test_a_palette_file_is_read_and_its_faults_named_at_their_line(self):
        good = self.write("two.gpl", "GIMP Palette\nName: two\n# red to blue\n255 0 0 red\n0 0 255 blue\n")
        _, _, rows = read_density_png(self.still("--quality", "100", "--palette", good, "--depth", "8",
                                                 name="two.png"))
        lit = [p for row in rows for p in row if p != (0, 0, 0)]
        self.assertTrue(lit)
        self.assertTrue(all(p[1] == 0 or p[1] < max(p[0], p[2]) for p in lit))  # no green of its own
        cases = [
            ("bad-line.gpl", "GIMP Palette\n255 0 0\n12 x 3\n", ":3: "),
            ("not-one.gpl", "hello\n255 0 0\n", ":1: "),
        ]
        for name, text, at in cases:
            with self.subTest(name):
                path = self.write(name, text)
                out = os.path.join(self.dir, "never.png")
                done = self.run_export(FERN, "--quality", "1", "--palette", path, "-o", out)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith("Error: " + path + at), done.stderr)
                self.assertFalse(os.path.exists(out))

    def test_bad_values_are_refused_in_one_line_each(self):
        cases = [
            (["--quality", "0"], "Error: --quality 0: wants a number from 0.001 to "),
            (["--quality", "-5"], "Error: --quality -5: wants a number from 0.001 to "),
            (["--quality", "nan"], "Error: --quality nan: wants a number from 0.001 to "),
            (["--quality", "2e6"], "Error: --quality 2e6: wants a number from 0.001 to "),
            (["--quality", "many"], "Error: --quality many: wants a number from 0.001 to "),
            (["--quality", "5x"], "Error: --quality 5x: wants a number from 0.001 to "),
            (["--quality", "1", "--gamma", "0"], "Error: --gamma 0: wants a number from 0.01 to 100"),
            (["--quality", "1", "--supersample", "5"], "Error: --supersample 5: wants a number from 1 to 4"),
            (["--quality", "1", "--filter", "-1"], "Error: --filter -1: wants a number from 0 to 10"),
            (["--quality", "1", "--color-speed", "1.5"], "Error: --color-speed 1.5: wants a number from 0 to 1"),
            (["--quality", "1", "--vibrancy", "inf"], "Error: --vibrancy inf: wants a number from 0 to 1"),
            (["--quality", "1", "--palette", "mauve"], "Error: --palette mauve: not a built-in palette (aurora, "),
            (["--quality", "1", "--depth", "12"], "Error: --depth 12: wants 8 or 16"),
            (["--quality", "1", "--fit", "crop"], "Error: --fit crop: wants aspect or stretch"),
            (["--quality", "1", "--background", "#12345"], "Error: --background #12345: wants #RRGGBB"),
            (["--quality", "1", "--seed", "-1"], "Error: --seed -1: wants a whole number from 0 to "),
            (["--quality", "1", "--memory", "lots"], "Error: --memory lots: wants a size such as 512M or 2G"),
            (["--quality", "1", "--estimator", "-1"], "Error: --estimator -1: wants a number from 0 to 20"),
            (["--quality", "1", "--estimator", "21"], "Error: --estimator 21: wants a number from 0 to 20"),
            (["--quality", "1", "--estimator-min", "nan"], "Error: --estimator-min nan: wants a number from 0 to 20"),
            (["--quality", "1", "--estimator-curve", "5"], "Error: --estimator-curve 5: wants a number from 0 to 4"),
            (["--preset", "poster"], "Error: --preset poster: wants preview, video or print"),
            # Density options without the density render.
            (["--supersample", "2"], "Error: --supersample: belongs to the density picture, which --quality "
                                     "(or --preset) selects"),
            (["--palette", "magma", "--seed", "3"], "Error: --seed: belongs to the density picture"),
            (["--estimator", "3"], "Error: --estimator: belongs to the density picture, which --quality "),
            (["--estimator-curve", "1"], "Error: --estimator-curve: belongs to the density picture"),
        ]
        out = os.path.join(self.dir, "never.png")
        for args, line in cases:
            with self.subTest(args=args):
                done = self.run_export(FERN, *args, "-o", out)
                self.assertEqual((done.returncode, done.stdout), (2, ""))
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(line), done.stderr)
                self.assertFalse(os.path.exists(out))

    def test_a_still_of_one_keyframe_has_the_exposure_its_range_has(self):
        # The still counts its exposure from its own cells, the range draws the keyframe for it:
        # one picture either way, at a quality the exposure is drawn at and above it.
        for quality in "20", "80":
            with self.subTest(quality=quality):
                still = read_density_png(self.still("--quality", quality, "--depth", "8",
                                                    name=f"still{quality}.png"))[2]
                folder = os.path.join(self.dir, "range" + quality)
                done = self.run_export(FERN, "--quality", quality, "--size", "96x72", "--depth", "8",
                                       "--frames", "0-1", "-o", folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(read_density_png(os.path.join(folder, "frame-000000.png"))[2], still)

    def test_a_preset_sets_the_quality_and_explicit_options_win(self):
        preset = read_bytes(self.still("--preset", "video", name="preset.png"))
        spelled = read_bytes(self.still("--quality", "200", "--supersample", "2", "--filter", "0.5",
                                          "--blend", "polar", "--curve", "smooth", name="spelled.png"))
        self.assertEqual(preset, spelled)
        won = read_bytes(self.still("--preset", "video", "--quality", "30", name="won.png"))
        spelled = read_bytes(self.still("--quality", "30", "--supersample", "2", "--filter", "0.5",
                                          "--blend", "polar", "--curve", "smooth", name="spelled30.png"))
        self.assertEqual(won, spelled)
        # print has the estimator, which changes the picture; --estimator 0 takes it away.
        printed = read_bytes(self.still("--preset", "print", "--quality", "20", name="print.png"))
        spelled = read_bytes(self.still("--quality", "20", "--supersample", "3", "--filter", "0.75",
                                        "--estimator", "4", "--blend", "polar", "--curve", "smooth",
                                        name="spelled-print.png"))
        self.assertEqual(printed, spelled)
        off = read_bytes(self.still("--preset", "print", "--quality", "20", "--estimator", "0", name="off.png"))
        self.assertNotEqual(off, printed)

    def test_a_strip_of_one_row_past_the_memory_is_one_line_before_anything_is_drawn(self):
        out = os.path.join(self.dir, "big.png")
        start = time.monotonic()
        done = self.run_export(FERN, "--quality", "1000000", "--size", "16384x16384", "--supersample", "4",
                               "--memory", "2M", "-o", out, timeout=30)
        self.assertLess(time.monotonic() - start, scaled(5))  # not one sample drawn
        self.assertEqual((done.returncode, done.stdout), (1, ""))
        self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
        needed = re.fullmatch(
            re.escape(f"Error: {out}: a 16384 x 16384 density picture at --supersample 4 needs ") + r"(\d+) MB" +
            re.escape(" for a strip of one row, more than the 2.0 MB --memory allows: its strips would be less "
                      "than a row; a smaller --size, --supersample or --estimator needs less, or give a larger "
                      "--memory") + "\n",
            done.stderr)
        self.assertTrue(needed, done.stderr)
        # 65536 cells a row, 8 bytes each: the row's 4 and the filter's 3 on each side.
        self.assertGreaterEqual(int(needed.group(1)), 5)
        self.assertEqual(os.listdir(self.dir), [])
        # What fits is drawn in one pass, and nothing is said.
        self.assertEqual(len(read_density_png(self.still("--quality", "1", "--memory", "64M"))[2]), 72)

    def test_strips_give_the_bytes_of_one_pass(self):
        # Each case drawn under less and less memory: in one pass, then in
        # more and more strips, then refused; every picture drawn is the one
        # pass's, and the strips are said before they are drawn.
        cases = [
            (FERN, ["--quality", "20", "--supersample", "2"]),
            (FERN, ["--preset", "print", "--quality", "10"]),
            (FERN, ["--quality", "10", "--supersample", "2", "--filter", "1.5", "--estimator", "9",
                    "--estimator-curve", "0.4", "--background", "transparent", "--depth", "8"]),
            (LIST, ["--quality", "10", "--supersample", "2", "--frame", "110", "--motion-blur", "3",
                    "--estimator", "3"]),
        ]
        for key, args in cases:
            with self.subTest(args=args):
                common = [key, "--size", "1600x120", "--jobs", "2", *args, "-o"]
                one = os.path.join(self.dir, "one.png")
                done = self.run_export(*common, one)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                strips = []
                least, whole = memory_needed(self, os.path.join(self.dir, "strips.png"), *common[:-1])
                for limit in [whole * (least / whole)**(i / 7) for i in range(9)]:
                    out = os.path.join(self.dir, "strips.png")
                    done = self.run_export(*common, out, "--memory", "%dK" % (limit // 1024))
                    if done.returncode != 0:
                        self.assertRegex(done.stderr, r"^Error: .* for a strip of one row, more than the ")
                        self.assertFalse(os.path.exists(out))
                        break
                    said = re.fullmatch(re.escape(out) + r": a 1600 x 120 density picture at --supersample \d needs "
                                        r"[\d.]+ [MK]B in one pass, more than the [\d.]+ [MK]B --memory allows: "
                                        r"drawn in (\d+) strips of (\d+) rows, each taking every sample "
                                        r"\(about \1 times as long\)\n", done.stderr)
                    self.assertTrue(said or done.stderr == "", done.stderr)
                    if said:
                        count, rows = int(said.group(1)), int(said.group(2))
                        self.assertEqual((count - 1) * rows < 120 <= count * rows, True, said.group(0))
                        strips.append(count)
                    self.assertEqual(read_bytes(out), read_bytes(one), strips)
                    os.remove(out)
                self.assertEqual(strips, sorted(strips))
                self.assertGreaterEqual(len(set(strips)), 3, strips)

    def test_a_png_that_cannot_be_written_while_its_strips_are_drawn_is_one_line(self):
        # The file size limit ends the encoder early: at its header, before
        # the first strip is toned, or in the middle of the rows. The drawing
        # stops, says why once and leaves nothing.
        def limited(size):
            def start():
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (size, size))
            return start
        for jobs in "1", "3":
            common = [FERN, "--size", "1600x120", "--quality", "20", "--supersample", "2", "--jobs", jobs]
            probe = os.path.join(self.dir, "probe.png")
            least, whole = memory_needed(self, probe, *common)
            os.remove(probe)
            memory = "%dK" % ((least * whole) ** 0.5 // 1024)
            for size in 100, 30000:
                with self.subTest(size=size, jobs=jobs):
                    out = os.path.join(self.dir, "cut.png")
                    done = subprocess.run([export_test.EXPORT, *common, "--memory", memory, "-o", out],
                                          capture_output=True, text=True, timeout=scaled(120), stdin=subprocess.DEVNULL,
                                          preexec_fn=limited(size))
                    said = done.stderr.split("\n", 1)
                    self.assertRegex(said[0], r": drawn in \d+ strips of ")
                    self.assertEqual(done.returncode, 1, done.stderr)
                    self.assertRegex(said[1], "^Error: " + re.escape(out) + ": cannot write: [^\n]*\n$")
                    self.assertEqual(os.listdir(self.dir), [])

    @unittest.skipIf(os.environ.get("IFSMORPH_SANITIZED") == "1", "the sanitizers' own memory is not the program's")
    def test_the_process_stays_within_memory(self):
        # Its largest resident set, strips, motion blur, the estimator and the
        # encoder's stripes with it.
        cases = [
            (FERN, ["--quality", "5"]),
            (FERN, ["--quality", "5", "--estimator", "9", "--estimator-curve", "0.4"]),
            (LIST, ["--quality", "5", "--motion-blur", "2", "--frames", "100-102"]),
        ]
        for key, args in cases:
            with self.subTest(args=args):
                out = os.path.join(self.dir, "frames" if "--frames" in args else "still.png")
                proc = subprocess.Popen([export_test.EXPORT, key, "--size", "1200x1200", "--supersample", "3",
                                         "--jobs", "4", "--memory", "60M", *args, "-o", out],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
                said = proc.stderr.read().decode()
                proc.stderr.close()
                _, status, usage = os.wait4(proc.pid, 0)
                proc.returncode = os.waitstatus_to_exitcode(status)
                self.assertEqual(proc.returncode, 0, said)
                self.assertRegex(said, r"drawn in \d+ strips")
                self.assertLess(usage.ru_maxrss * 1024, 60 * 2**20, said)

    @unittest.skipIf(os.environ.get("IFSMORPH_SANITIZED") == "1",
                     "the sanitizers' shadow memory does not fit an address space limit")
    def test_without_memory_the_strips_fit_what_the_machine_has_free(self):
        # 12000 x 12000 cells are 1.1 GB; an address space of 1.2 GB leaves
        # less. Drawn in strips within what is left, the picture is the one
        # that strips of another size give.
        pictures = []
        for limit in [], ["--memory", "200M"]:
            out = os.path.join(self.dir, "%d.png" % len(pictures))
            done = subprocess.run(["prlimit", "--as=1200000000", export_test.EXPORT, FERN, "--quality", "0.01",
                                   "--size", "3000x3000", "--supersample", "4", "--filter", "0", "--jobs", "2",
                                   *limit, "-o", out], capture_output=True, text=True, timeout=scaled(120),
                                  stdin=subprocess.DEVNULL)
            self.assertEqual(done.returncode, 0, done.stderr)
            said = re.fullmatch(re.escape(out) + r": a 3000 x 3000 density picture at --supersample 4 needs 1\.\d GB "
                                r"in one pass, more than the (\d+) MB (this machine has free for it|--memory "
                                r"allows): drawn in (\d+) strips of \d+ rows, each taking every sample "
                                r"\(about \3 times as long\)\n", done.stderr)
            self.assertTrue(said, done.stderr)
            self.assertEqual(said.group(2), "--memory allows" if limit else "this machine has free for it")
            if not limit:
                self.assertLess(int(said.group(1)), 1200 * 10**6 / 2**20)  # less what the program takes
                self.assertGreater(int(said.group(1)), 500)
            pictures.append((int(said.group(3)), read_bytes(out)))
        self.assertLess(pictures[0][0], pictures[1][0])
        self.assertEqual(pictures[0][1], pictures[1][1])

    def test_ctrl_c_during_a_long_still_leaves_no_file(self):
        out = os.path.join(self.dir, "long.png")
        proc = subprocess.Popen([export_test.EXPORT, FERN, "--quality", "100000", "--size", "1000x1000", "-o", out],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        wait_until(lambda: cpu_seconds(proc.pid) >= 1, 60, "the still did not start")  # well into the samples
        proc.send_signal(signal.SIGINT)
        try:
            out_text, err = proc.communicate(timeout=scaled(10))
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            self.fail("still running 10 s after Ctrl-C")
        self.assertEqual((proc.returncode, out_text, err), (-signal.SIGINT, b"", b""))
        self.assertEqual(os.listdir(self.dir), [])

    def test_progress_of_the_samples_on_a_terminal_redrawn_and_in_a_log_now_and_then(self):
        out = os.path.join(self.dir, "slow.png")
        # Long enough for a few redraws (every 250 ms) on a fast machine.
        args = [FERN, "--quality", "1000", "--size", "600x600", "--jobs", "2", "-o", out]
        status, _, shown = self.run_on_terminal(*args)
        self.assertEqual(status, 0)
        lines = shown.split("\r")
        self.assertRegex(lines[1], r"^\d+\.\d\d/0\.36 G samples  \d+ M/s  [\d. a-z]+ left\x1b\[K$")
        self.assertEqual(lines[-1], "\x1b[K")
        # On a pipe, plain lines, one in ten seconds: none for a run shorter than that.
        start = time.monotonic()
        done = subprocess.run([export_test.EXPORT, *args], capture_output=True, text=True, timeout=scaled(120),
                              stdin=subprocess.DEVNULL)  # not run_export, which drops those lines
        seconds = time.monotonic() - start
        self.assertEqual(done.returncode, 0)
        said = done.stderr.splitlines()
        self.assertLessEqual(len(said), seconds / 10, done.stderr)
        for line in said:
            self.assertRegex(line, r"^\d+\.\d\d/0\.36 G samples  \d+ M/s  [\d. a-z]+ left$")


LIST = os.path.join(SAMPLES, "list.txt")


class DensityFrames(ExporterTest):

    def frames(self, folder, *args):
        done = self.run_export(LIST, "--quality", "60", "--size", "80x80", "--depth", "8", *args, "-o", folder)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        return {name: read_bytes(os.path.join(folder, name)) for name in sorted(os.listdir(folder))}

    def test_chunks_of_a_range_on_any_jobs_give_the_frames_of_one_run(self):
        whole = self.frames(os.path.join(self.dir, "whole"), "--frames", "98-103")
        parts = os.path.join(self.dir, "parts")
        self.frames(parts, "--frames", "98-99", "--jobs", "1")
        chunked = self.frames(parts, "--frames", "100-103", "--jobs", "3")
        self.assertEqual(sorted(whole), ["frame-%06d.png" % n for n in range(98, 104)])
        self.assertEqual(chunked, whole)
        # Each frame is the still of that frame, and frames differ from each other.
        still = os.path.join(self.dir, "still.png")
        self.assertEqual(self.run_export(LIST, "--quality", "60", "--size", "80x80", "--depth", "8",
                                         "--frame", "101", "-o", still).returncode, 0)
        self.assertEqual(read_bytes(still), whole["frame-000101.png"])
        self.assertEqual(len(set(whole.values())), 6)

    def test_a_video_holds_the_density_frames(self):
        # .mkv keeps what --depth asks for: each decoded frame is the PNG of that frame.
        for depth, pixel_format, sample in [("8", "rgb24", "B"), ("16", "rgb48be", "H")]:
            with self.subTest(depth=depth):
                folder = os.path.join(self.dir, "pngs" + depth)
                done = self.run_export(LIST, "--quality", "60", "--size", "80x80", "--depth", depth,
                                       "--frames", "40-44", "-o", folder)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                video = os.path.join(self.dir, "density%s.mkv" % depth)
                done = self.run_export(LIST, "--quality", "60", "--size", "80x80", "--depth", depth,
                                       "--frames", "40-44", "-o", video)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo",
                                          "-pix_fmt", pixel_format, "-"], capture_output=True, check=True).stdout
                size = 80 * 80 * 3 * struct.calcsize(sample)
                self.assertEqual(len(decoded), 5 * size)
                for i, name in enumerate(sorted(os.listdir(folder))):
                    rows = read_density_png(os.path.join(folder, name))[2]
                    values = [c for row in rows for p in row for c in p]
                    self.assertEqual(decoded[i * size:(i + 1) * size],
                                     struct.pack(">%d%s" % (len(values), sample), *values), name)

    def test_a_transparent_video_holds_its_frames_composed_over_black(self):
        # A video keeps no alpha: each decoded frame is the transparent PNG of
        # that frame over black, faint pixels faint, to the rounding of both.
        for depth, pixel_format, sample in [("8", "rgb24", "B"), ("16", "rgb48be", "H")]:
            with self.subTest(depth=depth):
                common = [LIST, "--quality", "20", "--size", "60x60", "--depth", depth, "--frames", "40-41",
                          "--background", "transparent", "-o"]
                folder, video = os.path.join(self.dir, "clear" + depth), os.path.join(self.dir, "clear%s.mkv" % depth)
                for out in folder, video:
                    done = self.run_export(*common, out)
                    self.assertEqual((done.returncode, done.stderr), (0, ""))
                decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo",
                                          "-pix_fmt", pixel_format, "-"], capture_output=True, check=True).stdout
                size = 60 * 60 * 3 * struct.calcsize(sample)
                self.assertEqual(len(decoded), 2 * size)
                top = 2 ** int(depth) - 1
                for i, name in enumerate(sorted(os.listdir(folder))):
                    pixels = [p for row in read_density_png(os.path.join(folder, name))[2] for p in row]
                    self.assertGreater(sum(0 < p[3] < top // 2 for p in pixels), 50)  # faint ones to tell by
                    got = struct.unpack(">%d%s" % (len(pixels) * 3, sample), decoded[i * size:(i + 1) * size])
                    over = [p[c] * p[3] / top for p in pixels for c in range(3)]
                    self.assertLessEqual(max(abs(a - b) for a, b in zip(over, got)), 1.5, name)

    def test_a_range_and_a_video_in_strips_hold_the_frames_of_one_pass(self):
        # PNG frames stream each strip to the encoder; a video takes whole
        # pictures made of strips, so its strips are smaller for the memory.
        # Tall enough that what a pass takes is far more than what the
        # process holds itself, which moves a few MB from run to run.
        common = [LIST, "--quality", "10", "--size", "1600x240", "--supersample", "2", "--frames", "40-42",
                  "--jobs", "2"]
        for output in "frames", "density.mkv":
            with self.subTest(output):
                one, strips = os.path.join(self.dir, "one-" + output), os.path.join(self.dir, "strips-" + output)
                done = self.run_export(*common, "-o", one)
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                least, whole = memory_needed(self, strips, *common)
                # Half way, as far from either as can be.
                done = self.run_export(*common, "--memory", "%dK" % ((least + whole) / 2 / 1024), "-o", strips)
                self.assertEqual(done.returncode, 0, done.stderr)
                # Said once for the range.
                said = re.fullmatch(r"[^\n]*: drawn in (\d+) strips of \d+ rows, [^\n]*\n", done.stderr)
                self.assertTrue(said, done.stderr)
                self.assertGreater(int(said.group(1)), 1)
                if output == "frames":
                    names = sorted(os.listdir(one))
                    self.assertEqual(len(names), 3)
                    self.assertEqual(sorted(os.listdir(strips)), names)
                    for name in names:
                        self.assertEqual(read_bytes(os.path.join(strips, name)), read_bytes(os.path.join(one, name)))
                else:
                    decoded = [subprocess.run(["ffmpeg", "-v", "error", "-i", video, "-f", "rawvideo", "-pix_fmt",
                                               "rgb48be", "-"], capture_output=True, check=True).stdout
                               for video in (one, strips)]
                    self.assertEqual(len(decoded[0]), 3 * 1600 * 240 * 6)
                    self.assertEqual(decoded[1], decoded[0])

    def test_brightness_follows_the_picture_and_does_not_pump(self):
        # A slow stretch of the first transition: the lit area grows or shrinks
        # a little a frame. Were the levels scaled by a frame's brightest pixel
        # (or by anything else that jumps), every lit pixel would change by
        # that factor at once and the mean would move more than the lit area.
        # The allowance is the grain's: 2 % of the mean at quality 200.
        folder = os.path.join(self.dir, "slow")
        self.run_export(LIST, "--quality", "200", "--size", "160x160", "--frames", "20-29", "--depth", "8",
                        "-o", folder)
        means, areas = [], []
        for name in sorted(os.listdir(folder)):
            rows = read_density_png(os.path.join(folder, name))[2]
            means.append(mean_level(rows, 255))
            areas.append(sum(p != (0, 0, 0) for row in rows for p in row))
        self.assertEqual(len(means), 10)
        for i in range(9):
            brightness = abs(means[i + 1] / means[i] - 1)
            area = abs(areas[i + 1] / areas[i] - 1)
            self.assertLessEqual(brightness, area + 0.02, (i, means, areas))


def map_lines(text):
    return [line for line in text.splitlines() if not line.startswith("#")]


class Morph(ExporterTest):

    def print_params(self, *args):
        done = self.run_export(*args, "--print-params")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        return done.stdout

    def test_print_params_reads_back_as_itself_and_checks_clean(self):
        text = self.print_params(LIST, "--frame", "150")
        self.assertIn("# 0.5 of the way from keyframe 2 of 6, 'twindragon.ifs', to keyframe 3, 'levy.ifs'\n", text)
        key = self.write("f150.ifs", text)
        done = self.run_export("--check", key)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (0, "1 file: 0 errors, 0 warnings\n", ""))
        self.assertEqual(map_lines(self.print_params(key)), map_lines(text))
        # An in-between frame's numbers are not a keyframe's.
        self.assertNotEqual(map_lines(text), map_lines(self.print_params(LIST, "--frame", "100")))

    def test_hold_keeps_each_keyframe_then_moves_on(self):
        timing = ["--frames-per-key", "20", "--hold", "10"]
        first = map_lines(self.print_params(LIST, "--frame", "0"))
        second = map_lines(self.print_params(LIST, "--frame", "100"))
        for frame in 0, 5, 10:
            self.assertEqual(map_lines(self.print_params(LIST, "--frame", str(frame), *timing)), first, frame)
        self.assertNotIn(map_lines(self.print_params(LIST, "--frame", "11", *timing)), [first, second])
        self.assertEqual(map_lines(self.print_params(LIST, "--frame", "30", *timing)), second)
        self.assertIn("of a 180-frame cycle", self.print_params(LIST, "--frame", "30", *timing))
        # The window's own picture takes the pace but not a hold.
        out = os.path.join(self.dir, "w.png")
        done = self.run_export(LIST, "--hold", "3", "-o", out)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(done.stderr, "Error: --blend, --curve and --hold are the density picture's: give "
                                      "--quality too\n")

    def frames(self, folder, *args):
        """The pixels of each frame a range writes into `folder`, in frame order."""
        done = self.run_export(LIST, *args, "--depth", "8", "-o", folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        return [read_density_png(os.path.join(folder, n))[2] for n in sorted(os.listdir(folder))]

    def test_a_held_keyframe_is_one_picture_and_a_range_one_exposure(self):
        timing = ["--frames-per-key", "6", "--hold", "3", "--quality", "10", "--size", "48x36"]
        run = self.frames(os.path.join(self.dir, "run"), *timing, "--frames", "0-17")
        # Frames 0-3 (the hold and the first frame of the move) show keyframe 1, 9-12 keyframe 2:
        # the same set, the same samples.
        for first, last in (0, 3), (9, 12):
            for frame in range(first + 1, last + 1):
                self.assertEqual(run[frame], run[first], frame)
        self.assertNotEqual(run[4], run[3])
        # One exposure for the run, from its keyframes: a chunk of it is the run's frames,
        # though its own frames alone would be exposed otherwise.
        chunk = self.frames(os.path.join(self.dir, "chunk"), *timing, "--frames", "6-8")
        self.assertEqual(chunk, run[6:9])

    def test_a_polar_morph_keeps_the_sets_inside_the_frame(self):
        # Frames 120-196 of the bundled morph turn the Levy curve into the spiral: blended
        # alone, the rectangle cut the set at the frame's edge there.
        def touching(rows):
            return any(p != (0, 0, 0) for p in rows[0] + rows[-1] + [row[0] for row in rows] +
                       [row[-1] for row in rows])
        for kind, curve in ("linear", "linear"), ("polar", "linear"), ("polar", "smooth"):
            with self.subTest(kind=kind, curve=curve):
                pictures = self.frames(os.path.join(self.dir, kind + curve), "--quality", "10", "--size", "160x90",
                                       "--blend", kind, "--curve", curve, "--frames", "120-196", "--every", "4")
                self.assertEqual(len(pictures), 20)
                self.assertEqual([i for i, rows in enumerate(pictures) if touching(rows)], [])

    def test_smooth_has_no_corner_at_a_keyframe(self):
        def numbers(frame, curve):
            return [float(v) for line in map_lines(self.print_params(LIST, "--frame", str(frame), "--curve", curve))
                    for v in line.split()[1:]]

        def step(a, b):
            return [y - x for x, y in zip(a, b)]
        corners = {}
        for curve in "linear", "smooth":
            before, at, after = numbers(199, curve), numbers(200, curve), numbers(201, curve)  # keyframe 3
            into, out_of = step(before, at), step(at, after)
            corners[curve] = max(abs(x - y) for x, y in zip(into, out_of)) / max(map(abs, into + out_of))
        self.assertGreater(corners["linear"], 0.5, corners)  # the motion turns a corner
        # A smooth curve still bends: its steps differ by its second derivative, a
        # few percent of a step at 100 frames a key; a corner by the whole step.
        self.assertLess(corners["smooth"], 0.15, corners)

    def test_motion_blur_trails_a_moving_frame_and_leaves_a_held_one(self):
        def still(name, frame, *args):
            out = os.path.join(self.dir, name)
            done = self.run_export(LIST, "--quality", "100", "--size", "120x120", "--depth", "8", "--frame",
                                   str(frame), "--frames-per-key", "10", "--hold", "10", *args, "-o", out)
            self.assertEqual(done.returncode, 0, done.stderr)
            return out
        # Frame 5 is held: every share's time in its span shows keyframe 1.
        # (The pixels: each file's command names its own --motion-blur.)
        self.assertEqual(read_density_png(still("held4.png", 5, "--motion-blur", "4"))[2],
                         read_density_png(still("held.png", 5))[2])
        # Frame 15 moves fast (a keyframe in 10 frames): the shares' pictures differ and add to a trail.
        sharp = read_density_png(still("sharp.png", 15))[2]
        blurred = read_density_png(still("blurred.png", 15, "--motion-blur", "4"))[2]
        lit = [sum(p != (0, 0, 0) for row in rows for p in row) for rows in (sharp, blurred)]
        self.assertGreater(lit[1], 1.02 * lit[0], lit)
        done = self.run_export(LIST, "--motion-blur", "2", "-o", os.path.join(self.dir, "w.png"))
        self.assertEqual((done.returncode, done.stderr),
                         (2, "Error: --motion-blur: the window's picture is one instant; give --quality too\n"))

    def test_polar_keeps_a_turned_set_whole_where_linear_squashes_it(self):
        # The Sierpinski-like set of two maps, and the same turned by 150 degrees.
        import math
        def turned(angle):
            c, s = math.cos(angle), math.sin(angle)
            maps = []
            for i, (e, f) in enumerate([(0, 0), (0.5, 0)]):
                # 0.5 R(angle): x' = a x + c y + e, y' = b x + d y + f
                maps.append("%d %r %r %r %r %r %r 0.5" % (i + 1, 0.5 * c, 0.5 * s, -0.5 * s, 0.5 * c, e, f))
            return "\n".join(maps) + "\n0 -1.5 -1.5 1.5 1.5\n"
        self.write("a.ifs", turned(0.3))
        self.write("b.ifs", turned(0.3 + math.radians(150)))
        listed = self.write("turn.txt", "a.ifs\nb.ifs\n")
        lit = {}
        for kind in "linear", "polar":
            folder = os.path.join(self.dir, kind)
            done = self.run_export(listed, "--quality", "20", "--size", "100x100", "--depth", "8", "--blend", kind,
                                   "--frames-per-key", "10", "--frames", "0-9", "-o", folder)
            self.assertEqual(done.returncode, 0, done.stderr)
            lit[kind] = [sum(p != (0, 0, 0) for row in read_density_png(os.path.join(folder, n))[2] for p in row)
                         for n in sorted(os.listdir(folder))]
        self.assertLess(min(lit["linear"]), 0.5 * lit["linear"][0], lit)
        self.assertGreater(min(lit["polar"]), 0.7 * lit["polar"][0], lit)


if __name__ == "__main__":
    export_test.EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)

#!/usr/bin/env python3
"""Runs ifsmorph-export as a user would and reads back the PNGs it writes.
Its pictures must put every pixel where the viewer's window does, so the
expectations come from the window tests, or from the chaos game written out
here in Python from its definition.

usage: export_test.py PATH/TO/ifsmorph-export
"""

import glob
import hashlib
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shell"))
from window_test import FIXED_POINT, HIT_COLOUR, fixed_point_file, pixel_of  # noqa: E402
from waits import Deadline, scaled  # noqa: E402

EXPORT = None  # the built program, from the command line


def palette_rgb(line, width, depth, palette):
    """The RGB bytes of a row of `width` palette indices of `depth` bits, packed
    from each byte's high bits on, by byte translations rather than a pass over
    each pixel."""
    per = 8 // depth
    indices = bytearray(len(line) * per)
    for j in range(per):
        shift = 8 - depth - depth * j
        indices[j::per] = line.translate(bytes((b >> shift) & ((1 << depth) - 1) for b in range(256)))
    indices = bytes(indices[:width])
    rgb = bytearray(3 * width)
    for c in range(3):
        rgb[c::3] = indices.translate(bytes(palette[i][c] if i < len(palette) else 0 for i in range(256)))
    return bytes(rgb)


def read_png(path):
    """Width, height and rows of RGB tuples of an 8-bit RGB or an indexed PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat, palette = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            assert (depth, colour) == (8, 2) or (colour == 3 and depth in (1, 2, 4, 8)), "not 8-bit RGB nor indexed"
            assert interlace == 0, "interlaced"
        elif kind == b"PLTE":
            palette = [tuple(body[i:i + 3]) for i in range(0, length, 3)]
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    # Bytes a row and the filters' distance to the byte on the left.
    stride, step = (width * 3, 3) if colour == 2 else ((width * depth + 7) // 8, 1)
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride) if kind else ():
            left = line[i - step] if i >= step else 0
            up, corner = previous[i], previous[i - step] if i >= step else 0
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
        if colour == 3:
            assert max(palette_rgb(line, width, depth, [(i, 0, 0) for i in range(256)])[0::3]) < len(palette)
            line = palette_rgb(bytes(line), width, depth, palette)
        rows.append([tuple(line[x * 3:x * 3 + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def lit(path):
    _, _, rows = read_png(path)
    return {(x, y): rgb for y, row in enumerate(rows) for x, rgb in enumerate(row) if rgb != (0, 0, 0)}


def picture_bytes(path):
    """The RGB bytes of a PNG, top row first: what a screenshot of it shows."""
    width, height, rows = read_png(path)
    return b"".join(bytes(c for rgb in row for c in rgb) for row in rows)


def fast_picture_bytes(path):
    """picture_bytes for the exporter's own files, whose rows are unfiltered:
    the rows are cut out of the inflated data without a pass over each pixel."""
    data = read_bytes(path)
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    at, idat, palette = 8, [], []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            idat.append(data[at + 8:at + 8 + length])
        elif kind == b"PLTE":
            palette = [tuple(data[at + 8 + i:at + 11 + i]) for i in range(0, length, 3)]
        at += 12 + length
    stride = 1 + (width * 3 if colour == 2 else (width * depth + 7) // 8)
    raw = zlib.decompress(b"".join(idat))
    assert raw[::stride] == bytes(height), "filtered rows"
    rows = (raw[y * stride + 1:(y + 1) * stride] for y in range(height))
    if colour == 3:
        rows = (palette_rgb(row, width, depth, palette) for row in rows)
    return b"".join(rows)


SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")

# The generator: state' = A * state + C mod 2^32, value = bits 16..30.
A, C, MOD = 1103515245, 12345, 2 ** 32
DRAWS_A_FRAME = 65537


def state_after(steps, state=1):
    """The generator's state `steps` draws after `state`, from the closed form
    A^n s + C (A^n - 1) / (A - 1): the division is exact when the power is
    taken modulo (A - 1) 2^32."""
    power = pow(A, steps, (A - 1) * MOD)
    return (power * state + C * ((power - 1) // (A - 1))) % MOD


def keyframe_maps(text):
    """Maps and bounds of a well-formed keyframe: ([(a, b, c, d, e, f)], x0, x1, y0, y1)."""
    maps, bounds = [], None
    for line in text.splitlines():
        words = line.split()
        if not words or words[0].startswith("#"):
            continue
        if int(words[0]) == 0:
            y0, x0, y1, x1 = (float(v) for v in words[1:5])
            bounds = (x0, x1, y0, y1)
            break
        maps.append(tuple(float(v) for v in words[1:7]))
    return maps, bounds


def chaos_game(maps, bounds, state, w, h):
    """The picture of one render, as RGB bytes top row first, written out from
    the definition: start point from two draws, 65535 steps, a hit adds 0x000FFFFF."""
    x0, x1, y0, y1 = bounds
    words = [0] * (w * h)

    def rnd():
        nonlocal state
        state = (state * A + C) % MOD
        return ((state >> 16) & 0x7FFF) / 32768

    x = rnd() * (x1 - x0) + x0
    y = rnd() * (y1 - y0) + y0
    for _ in range(65535):
        a, b, c, d, e, f = maps[0] if rnd() < 0.5 else maps[1]
        x, y = a * x + c * y + e, b * x + d * y + f
        px, py = (x - x0) / (x1 - x0) * w, (y - y0) / (y1 - y0) * h
        if 1 <= px < w and 1 <= py < h:
            at = int(py) * w + int(px)
            words[at] = (words[at] + 0x000FFFFF) % MOD
    return b"".join(bytes([v >> 24, (v >> 16) & 255, (v >> 8) & 255])
                    for row in reversed(range(h)) for v in words[row * w:(row + 1) * w])


def blend(first, second, t):
    """The blend of two keyframes as the morph forms it: A (1 - t) + B t."""
    (maps_a, bounds_a), (maps_b, bounds_b) = first, second
    s = 1 - t
    mix = lambda p, q: tuple(u * s + v * t for u, v in zip(p, q))  # noqa: E731
    return [mix(p, q) for p, q in zip(maps_a, maps_b)], mix(bounds_a, bounds_b)


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def on_a_small_disk(test, folder, argv):
    """Runs argv with a file system of 16 KB mounted on `folder`, in a mount
    namespace of its own (no root needed); what it printed, then "left: "
    and what is in the folder after it. Skips `test` where there is none."""
    namespace = ["unshare", "--user", "--map-root-user", "--mount"]
    probe = subprocess.run([*namespace, "sh", "-c", 'mount -t tmpfs tmpfs "$1"', "sh", folder],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        test.skipTest("no mount namespace here: " + probe.stderr)
    script = ('mount -t tmpfs -o size=16k tmpfs "$1" || exit 2\n'
              'folder=$1; shift; "$@"; status=$?\n'
              'echo "left: $(ls -A "$folder")"; exit $status')
    return subprocess.run([*namespace, "sh", "-c", script, "sh", folder, *argv], capture_output=True, text=True,
                          timeout=scaled(60))


def digests(folder):
    """Each file of the folder by a digest of its whole bytes, texts and all."""
    return {name: hashlib.sha256(read_bytes(os.path.join(folder, name))).hexdigest()
            for name in sorted(os.listdir(folder))}


# "12/600 frames  35 fps  17 s left" or "0.12/0.23 G samples  12 M/s  9.4 s left", a line a time.
LOG_PROGRESS = re.compile(r"^(\d+/\d+ frames  \d+ fps|[\d.]+/[\d.]+ G samples  \d+ M/s)  [\d. a-z]+ left\n", re.M)


class ExporterTest(unittest.TestCase):
    """A folder of the test's own, and the exporter run as a user runs it."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ifsmorph-export-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def write(self, name, text):
        path = os.path.join(self.dir, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def run_export(self, *args, timeout=120, **kwargs):
        """The run, standard error less the plain progress lines a run that
        takes over 10 s writes into a log: a busy machine gives them to
        runs that are short elsewhere."""
        done = subprocess.run([EXPORT, *args], capture_output=True, text=True, timeout=scaled(timeout),
                              stdin=subprocess.DEVNULL, **kwargs)
        if isinstance(done.stderr, str):
            done.stderr = LOG_PROGRESS.sub("", done.stderr)
        return done

    def run_on_terminal(self, *args, env=None):
        """The exit status, standard output and what a terminal as standard error showed."""
        import pty
        leader, follower = pty.openpty()
        proc = subprocess.Popen([EXPORT, *args], stdout=subprocess.PIPE, stderr=follower, stdin=subprocess.DEVNULL,
                                env=env)
        os.close(follower)
        shown = b""
        while True:
            try:
                chunk = os.read(leader, 4096)
            except OSError:  # the program closed its end
                break
            if not chunk:
                break
            shown += chunk
        os.close(leader)
        out, _ = proc.communicate(timeout=scaled(120))
        return proc.returncode, out.decode(), shown.decode()


class Export(ExporterTest):

    def test_a_fixed_point_lands_where_the_window_shows_it(self):
        key = self.write("fp.ifs", FIXED_POINT)
        for w, h in [(500, 500), (300, 200)]:
            with self.subTest(size=(w, h)):
                out = os.path.join(self.dir, f"fp-{w}.png")
                done = self.run_export(key, "--size", f"{w}x{h}", "-o", out)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertRegex(done.stdout, rf"^wrote 1 frame to {re.escape(out)} in \d+\.\d s\n$")
                self.assertEqual(read_png(out)[:2], (w, h))
                self.assertEqual(lit(out), {pixel_of(0.5, 0.75, w, h): HIT_COLOUR})
                mask = os.umask(0)
                os.umask(mask)
                self.assertEqual(os.stat(out).st_mode & 0o7777, 0o666 & ~mask)  # as any new file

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
                self.assertEqual(self.run_export(listed, "--frame", str(frame), "-o", out).returncode, 0)
                self.assertEqual(lit(out), expected(frame))

        folder = os.path.join(self.dir, "strip")
        done = self.run_export(listed, "--frames", "98-101", "-o", folder + "/")
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(sorted(os.listdir(folder)),
                         [f"frame-{n:06d}.png" for n in range(98, 102)])
        for n in range(98, 102):
            self.assertEqual(lit(os.path.join(folder, f"frame-{n:06d}.png")), expected(n))

    def test_bad_input_says_why_in_one_line_and_writes_nothing(self):
        good = self.write("good.ifs", FIXED_POINT)
        bad = self.write("bad.ifs", "1 0 0 0 0 .5 .5 .5\n")
        out = os.path.join(self.dir, "out.png")
        cases = [
            (1, [bad, "-o", out], f"Error: {bad}:1: no bounds entry: the file ends after 1 map"),
            (1, [os.path.join(self.dir, "gone.ifs"), "-o", out],
             f"Error: {self.dir}/gone.ifs: cannot open: No such file or directory"),
            (1, [os.path.join(self.dir, "gone.txt"), "-o", out],
             f"Error: {self.dir}/gone.txt: cannot open: No such file or directory"),
            (1, [self.write("empty.txt", ""), "-o", out],
             f"Error: {self.dir}/empty.txt: the list names no parameter files"),
            (2, [good, "--size", "0x5", "-o", out], "Error: --size 0x5: wants WxH, each from 1 to 16384"),
            (1, [good, "--no-warnings", "-o", os.path.join(self.dir, "no", "out.png")],
             f"Error: {self.dir}/no/out.png: cannot write: No such file or directory"),
            (2, [good], f"Error: {good}: no output given with -o"),
            (2, [good, "-o", os.path.join(self.dir, "out.jpg")],
             f"Error: {self.dir}/out.jpg: cannot tell what to write: give a name ending in .png, .exr, .npz, .mp4, "
             ".webm, .gif, .webp, .mkv, .nut or .y4m, or a folder"),
            (2, [good, "--frames", "0-9", "--skip-existing", "-o", os.path.join(self.dir, "out.mp4")],
             "Error: --skip-existing: a video is written whole, from its first frame"),
            (1, [good, "--frames", "0-3", "-o", good],
             f"Error: {good}: cannot make the folder: Not a directory"),
            (2, [good, "--jobs", "0", "-o", out], "Error: --jobs 0: wants a number of jobs from 1 to 1024"),
            (2, [good, "--frame", "9223372036854775808", "-o", out],
             "Error: --frame 9223372036854775808: wants a frame number from 0 to 9223372036854775807"),
            (2, [good, "--frames", "0-3", "-o", os.path.join(self.dir, "frames.PNG")],
             f"Error: {self.dir}/frames.PNG: --frames writes one PNG a frame into a folder: give a folder or a video"),
            (2, [good, "--frames", "0-3", "--name", "%s.png", "-o", os.path.join(self.dir, "d")],
             "Error: --name %s.png: '%s' is not %d: wants one %d, %6d or %06d, and %% for a percent sign"),
            (2, [good, "--size", "9x9", "--size=9x9", "-o", out], "Error: --size: given more than once"),
            (1, [good, "--config", os.path.join(self.dir, "gone.ini")],
             f"Error: --config: {self.dir}/gone.ini: cannot read: No such file or directory"),
            (1, [good, "-o", out, "--save-config", os.path.join(self.dir, "no", "run.ini")],
             f"Error: {self.dir}/no/run.ini: cannot write: No such file or directory"),
        ]
        for status, args, line in cases:  # 2: the command line is wrong; 1: a file is
            with self.subTest(line=line):
                done = self.run_export(*args)
                self.assertEqual((done.returncode, done.stdout), (status, ""))
                self.assertEqual(done.stderr.splitlines(), [line])
        self.assertEqual(sorted(os.listdir(self.dir)), ["bad.ifs", "empty.txt", "good.ifs"])

    def test_the_checkers_warnings_go_to_standard_error_before_drawing(self):
        key = self.write("fp.ifs", FIXED_POINT)
        warning = f"{key}:4: warning: the picture fills under a tenth of the rectangle each way: "
        checked = self.run_export("--check", key).stdout.splitlines()[0]
        self.assertTrue(checked.startswith(warning), checked)
        spans = {pixel_of(0.5, 0.75, 500, 500): HIT_COLOUR}
        keys = self.write("keys.list", "# one keyframe, twice\nfp.ifs\r\n  # again\nfp.ifs\r\n\r\n \r\n")
        out = os.path.join(self.dir, "out.png")
        cases = [
            ([key], [checked]),
            ([key, "--no-warnings"], []),
            # a list by its suffix in any case, or by --list whatever its name
            ([self.write("LIST.TXT", "fp.ifs\n")], [checked]),
            (["--list", keys], [checked]),  # a file named twice is warned about once
            (["--list", keys, "--no-warnings"], []),
        ]
        for args, lines in cases:
            with self.subTest(args=args):
                done = self.run_export(*args, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout, rf"^wrote 1 frame to {re.escape(out)} in \d+\.\d s\n$")
                self.assertEqual(done.stderr.splitlines(), lines)
                self.assertEqual(lit(out), spans)
                os.remove(out)
        # Before drawing: a picture that cannot be written is said after them.
        done = self.run_export(key, "-o", os.path.join(self.dir, "no", "out.png"))
        self.assertEqual(done.returncode, 1)
        self.assertEqual(done.stderr.splitlines(),
                         [checked, f"Error: {self.dir}/no/out.png: cannot write: No such file or directory"])
        # A refused input is said alone, as before.
        listed = self.write("blank.list", "fp.ifs\n\t\nfp.ifs\n")
        done = self.run_export("--list", listed, "-o", out)
        self.assertEqual((done.returncode, done.stderr), (1, f"Error: {listed}:2: blank line\n"))
        self.assertFalse(os.path.exists(out))

    def test_the_bundled_keyframes_draw_their_sets(self):
        samples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
        names = sorted(n for n in os.listdir(samples) if n.endswith(".ifs"))
        pictures = {}
        for name in names:
            out = os.path.join(self.dir, name + ".png")
            done = self.run_export(os.path.join(samples, name), "--size", "300x300", "-o", out)
            self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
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
        self.run_export(os.path.join(samples, "heighway.ifs"), "--size", "300x300", "-o", again)
        self.assertEqual(read_bytes(again), read_bytes(os.path.join(self.dir, "heighway.ifs.png")))

        # The dragons are tiles: they fill much of the box around them.
        for name in ["heighway.ifs", "twindragon.ifs"]:
            xs, ys = [x for x, _ in pictures[name]], [y for _, y in pictures[name]]
            box = (max(xs) - min(xs) + 1) * (max(ys) - min(ys) + 1)
            self.assertGreater(len(pictures[name]) / box, 0.3, name)

    def test_a_frame_of_few_colours_is_indexed_and_ffmpeg_reads_the_same_pixels(self):
        # A window frame has a colour for each hit count it holds: as many
        # palette entries as colours, in the fewest bits that hold them.
        for frame in [0, 50, 250, 1234]:
            with self.subTest(frame=frame):
                out = os.path.join(self.dir, f"frame-{frame}.png")
                done = self.run_export(os.path.join(SAMPLES, "list.txt"), "--frame", str(frame), "--size", "500x500",
                                       "-o", out)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                data = read_bytes(out)
                depth, colour = data[24], data[25]
                self.assertEqual(colour, 3)
                pixels = fast_picture_bytes(out)
                colours = {pixels[i:i + 3] for i in range(0, len(pixels), 3)}
                self.assertIn(b"\0\0\0", colours)
                self.assertEqual(depth, min(d for d in (1, 2, 4, 8) if len(colours) <= 2 ** d))
                self.assertEqual(data.count(b"PLTE"), 1)
                at = data.index(b"PLTE") - 4
                self.assertEqual(struct.unpack(">I", data[at:at + 4])[0], 3 * len(colours))
                decoded = subprocess.run(["ffmpeg", "-v", "error", "-i", out, "-f", "rawvideo", "-pix_fmt", "rgb24",
                                          "-"], capture_output=True, timeout=60, stdin=subprocess.DEVNULL)
                self.assertEqual(decoded.returncode, 0, decoded.stderr)
                self.assertEqual(decoded.stdout, pixels)

    def test_far_frames_are_drawn_from_their_own_draws(self):
        # Frame N is the blend of N mod 200 drawn from the generator's state
        # after N * 65537 draws, however large N is.
        keys = [(name, read_bytes(os.path.join(SAMPLES, name)).decode()) for name in ("heighway.ifs", "levy.ifs")]
        for name, text in keys:
            self.write(name, text)
        listed = self.write("list.txt", "".join(name + "\n" for name, _ in keys))
        parsed = [keyframe_maps(text) for _, text in keys]
        w, h = 40, 30
        for frame in [0, 1, 150, 2 ** 31 - 1, 2 ** 32 + 5, 2 ** 40 + 3, 2 ** 63 - 1]:
            with self.subTest(frame=frame):
                out = os.path.join(self.dir, f"far-{frame}.png")
                done = self.run_export(listed, "--frame", str(frame), "--size", f"{w}x{h}", "-o", out)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                k, t = divmod(frame % 200, 100)
                maps, bounds = blend(parsed[k], parsed[1 - k], t / 100)
                expected = chaos_game(maps, bounds, state_after(frame * DRAWS_A_FRAME), w, h)
                self.assertEqual(picture_bytes(out), expected)

    def test_a_frame_is_named_by_its_number_alone(self):
        key = self.write("fp.ifs", FIXED_POINT)
        cases = [
            (["--frames", "3-4"], ["frame-000003.png", "frame-000004.png"]),
            (["--frames", "999998-1000001"],
             ["frame-1000000.png", "frame-1000001.png", "frame-999998.png", "frame-999999.png"]),
            (["--frames", "2147483647-2147483648"], ["frame-2147483647.png", "frame-2147483648.png"]),
            (["--frame", "42"], ["frame-000042.png"]),  # one frame into a folder that is there
            (["--frame", "1234567"], ["frame-1234567.png"]),
            (["--frames", "8-10", "--name", "shot_%04d.png"], ["shot_0008.png", "shot_0009.png", "shot_0010.png"]),
            (["--frames", "9-10", "--name", "%%%d.PNG"], ["%10.PNG", "%9.PNG"]),
            (["--frame", "5", "--name", "take%3d.png"], ["take  5.png"]),
        ]
        for at, (args, names) in enumerate(cases):
            with self.subTest(args=args):
                folder = os.path.join(self.dir, f"out-{at}")
                os.makedirs(folder)
                done = self.run_export(key, *args, "--size", "20x20", "-o", folder)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(sorted(os.listdir(folder)), names)

    def test_any_jobs_and_any_chunks_give_the_same_files(self):
        listed = os.path.join(SAMPLES, "list.txt")
        runs = {}
        for name, chunks, jobs in [("one job", ["0-599"], "1"), ("eight jobs", ["0-599"], "8"),
                                   ("chunks", ["0-99", "100-349", "350-598", "599-599"], "3")]:
            folder = os.path.join(self.dir, name)
            for chunk in chunks:
                done = self.run_export(listed, "--frames", chunk, "--jobs", jobs, "--size", "120x90",
                                       "-o", folder)
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(done.stderr, "")  # no progress line off a terminal
            runs[name] = digests(folder)
        self.assertEqual(len(runs["one job"]), 600)
        self.assertEqual(len(set(runs["one job"].values())), 600)  # every frame its own picture
        self.assertEqual(runs["eight jobs"], runs["one job"])
        self.assertEqual(runs["chunks"], runs["one job"])
        single = os.path.join(self.dir, "f250.png")
        self.assertEqual(self.run_export(listed, "--frame", "250", "--size", "120x90", "-o", single).returncode, 0)
        self.assertEqual(hashlib.sha256(read_bytes(single)).hexdigest(), runs["one job"]["frame-000250.png"])

    def test_gnu_parallel_splits_a_range_as_one_run_draws_it(self):
        listed = os.path.join(SAMPLES, "list.txt")
        whole, split = os.path.join(self.dir, "whole"), os.path.join(self.dir, "split")
        self.assertEqual(self.run_export(listed, "--frames", "0-599", "--size", "100x100", "-o", whole).returncode, 0)
        # The README's form, chunk starts on standard input; "-S :" is this
        # machine, reached as ssh hosts are.
        done = subprocess.run(
            ["parallel", "--will-cite", "-S", ":", "-j", "3", EXPORT, listed, "--frames", "{}-{=$_+=99=}",
             "--jobs", "2", "--size", "100x100", "--quiet", "-o", split],
            input="".join(f"{n}\n" for n in range(0, 600, 100)), capture_output=True, text=True, timeout=scaled(300))
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual(done.stdout, "")
        self.assertEqual(digests(split), digests(whole))

    def test_skip_existing_draws_only_what_is_missing(self):
        key = os.path.join(SAMPLES, "levy.ifs")
        folder = os.path.join(self.dir, "frames")
        self.assertEqual(self.run_export(key, "--frames", "0-19", "--size", "50x50", "-o", folder).returncode, 0)
        first = digests(folder)
        for n in [0, 7, 8, 19]:
            os.remove(os.path.join(folder, f"frame-{n:06d}.png"))
        with open(os.path.join(folder, "frame-000005.png"), "w") as f:
            f.write("no frame")  # no PNG: drawn again
        os.mkfifo(os.path.join(folder, "frame-000019.png"))  # not a regular file: not there, and not opened
        # Frames of another size are drawn again at the size asked for.
        other = os.path.join(self.dir, "other")
        self.assertEqual(self.run_export(key, "--frames", "10-12", "--size", "50x51", "-o", other).returncode, 0)
        for n in [10, 12]:
            shutil.copy(os.path.join(other, f"frame-{n:06d}.png"), folder)
        done = self.run_export(key, "--frames", "0-19", "--size", "50x50", "--skip-existing", "-o", folder)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertRegex(done.stdout, rf"^wrote 7 frames to {re.escape(folder)} in \d+\.\d s, 13 already there, "
                         "2 redrawn at another size\n$")
        self.assertEqual(digests(folder), first)
        quiet = self.run_export(key, "--frames", "0-19", "--size", "50x50", "--skip-existing", "--quiet", "-o", folder)
        self.assertEqual((quiet.returncode, quiet.stdout), (0, ""))

    def test_a_signal_ends_the_run_at_once_and_leaves_only_whole_files(self):
        # Ctrl-C, kill, a closed terminal or ssh session, Ctrl-\
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]:
            with self.subTest(signal=sig.name):
                folder = os.path.join(self.dir, sig.name)
                # Large frames, so that most of the time some are being written.
                proc = subprocess.Popen([EXPORT, os.path.join(SAMPLES, "list.txt"), "--frames", "0-100000",
                                         "--size", "4000x4000", "--jobs", "4", "-o", folder],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
                deadline = Deadline(60)
                while len(glob.glob(os.path.join(folder, "frame-*.png"))) < 2 and not deadline.passed():
                    time.sleep(0.02)
                proc.send_signal(sig)
                try:
                    out, err = proc.communicate(timeout=scaled(10))
                except subprocess.TimeoutExpired:
                    proc.kill()
                    proc.communicate()
                    self.fail("still running 10 s after the signal")
                self.assertEqual(proc.returncode, -sig, err)
                self.assertEqual(out, b"")
                names = os.listdir(folder)
                self.assertTrue(names)
                self.assertEqual([n for n in names if not re.fullmatch(r"frame-\d{6}\.png", n)], [])
                for name in names:
                    self.assertTrue(read_bytes(os.path.join(folder, name)).endswith(b"IEND\xaeB`\x82"), name)

    def test_a_signal_ignored_at_the_start_stays_ignored(self):
        # nohup: a closed terminal does not end the run.
        folder = os.path.join(self.dir, "nohup")
        proc = subprocess.Popen([EXPORT, os.path.join(SAMPLES, "list.txt"), "--frames", "0-39", "--size", "400x400",
                                 "--jobs", "2", "-o", folder], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                stdin=subprocess.DEVNULL,
                                preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
        deadline = Deadline(60)
        while not glob.glob(os.path.join(folder, "frame-*.png")) and not deadline.passed():
            time.sleep(0.01)
        proc.send_signal(signal.SIGHUP)
        out, err = proc.communicate(timeout=scaled(120))
        self.assertEqual(proc.returncode, 0, err)
        self.assertRegex(out.decode(), r"^wrote 40 frames to ")
        self.assertEqual(len(os.listdir(folder)), 40)

    def test_progress_is_redrawn_in_place_on_a_terminal(self):
        folder = os.path.join(self.dir, "frames")
        status, out, shown = self.run_on_terminal(os.path.join(SAMPLES, "list.txt"), "--frames", "0-799",
                                                  "--size", "1000x1000", "--jobs", "2", "-o", folder)
        self.assertEqual(status, 0)
        self.assertRegex(out, r"^wrote 800 frames to .* in \d+\.\d s\n$")
        lines = shown.split("\r")
        self.assertRegex(lines[1], r"^\d+/800 frames  \d+ fps  [\d. a-z]+ left\x1b\[K$")
        self.assertEqual(lines[-1], "\x1b[K")  # the line is wiped at the end

    def test_help_shows_each_group_with_its_options_and_defaults(self):
        done = self.run_export("--help")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        self.assertTrue(done.stdout.startswith("Usage: ifsmorph-export INPUT"))
        groups = re.split(r"\n\n+(?=\S[^\n]*:\n)", done.stdout)
        shown = {group.split(":\n")[0]: group for group in groups}
        for group, options in [
                ("Input and frames", ["--input FILE", "--list FILE", "--frame N", "--frames A-B", "--every N", "--check FILE...",
                                      "--params-of PICTURE", "--random SEED", "--count N"]),
                ("Output", ["-o, --output OUTPUT", "--format FORMAT", "--size WxH", "--name PATTERN", "--exr-type TYPE",
                            "--skip-existing",
                            "-j, --jobs N", "-q, --quiet", "--no-warnings"]),
                ("One picture over many machines (density pictures)", ["--part I/N", "--merge FILE..."]),
                ("Video", ["--fps F", "--crf N"]),
                ("Settings", ["--config FILE", "--save-config FILE", "--version", "-h, --help"])]:
            self.assertIn(group, shown)
            lines = shown[group].splitlines()[1:]
            self.assertEqual([line.split("  ")[1] for line in lines if line.startswith("  -")], options)
        for default in ["(default 500x500)", "(default 30)", "(default frame-%06d.png)", "(default 0)",
                        "(default half)"]:
            self.assertIn(default, done.stdout)
        self.assertIn("\nExamples:\n  $ ifsmorph-export ", done.stdout)

    def test_window_and_density_pngs_both_say_they_are_srgb(self):
        # Without the chunks a colour-managed viewer may show the same colours two ways.
        for args in [[], ["--quality", "5"]]:
            with self.subTest(args=args):
                path = os.path.join(self.dir, "c.png")
                done = self.run_export(os.path.join(SAMPLES, "levy.ifs"), *args, "-o", path)
                self.assertEqual(done.returncode, 0, done.stderr)
                data, kinds, at = read_bytes(path), [], 8
                while at < len(data):
                    length, kind = struct.unpack(">I4s", data[at:at + 8])
                    kinds.append((kind.decode(), data[at + 8:at + 8 + length] if kind != b"IDAT" else b""))
                    at += 12 + length
                self.assertEqual(kinds[1:4], [("sRGB", b"\x00"), ("gAMA", struct.pack(">I", 45455)),
                                              ("cHRM", struct.pack(">8I", 31270, 32900, 64000, 33000, 30000, 60000,
                                                                   15000, 6000))])

    def test_version_names_the_release_and_the_revision(self):
        done = self.run_export("--version")
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        revision = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "rev-parse", "--short",
                                   "HEAD"], capture_output=True, text=True)
        # Built from this clone: the revision it was built at, which a commit since may have moved on.
        pattern = r"ifsmorph-export \d+\.\d+\.\d+" + (r" \(git [0-9a-f]{4,}\)" if revision.returncode == 0 else "")
        self.assertRegex(done.stdout, "^" + pattern + "\n$")

    def test_a_saved_config_repeats_the_run(self):
        listed = os.path.join(SAMPLES, "list.txt")
        first, again = os.path.join(self.dir, "first"), os.path.join(self.dir, "again")
        saved = os.path.join(self.dir, "run.ini")
        done = self.run_export(listed, "--frames", "40-52", "--every=4", "--size=37x23", "-j", "2", "--name",
                               "f%03d.png", "-o", first, "--save-config", saved)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(sorted(os.listdir(first)), ["f040.png", "f044.png", "f048.png", "f052.png"])
        os.rename(first, again)
        repeated = self.run_export("--config", saved)
        self.assertEqual(repeated.returncode, 0, repeated.stderr)
        self.assertEqual(digests(first), digests(again))
        # The command line wins over the file; an option the file does not know is refused.
        moved = os.path.join(self.dir, "moved")
        self.assertEqual(self.run_export("--config", saved, "-o", moved, "--frames", "44-44").returncode, 0)
        self.assertEqual(digests(moved), {"f044.png": digests(first)["f044.png"]})
        with open(saved, "a") as f:
            f.write("colour=red\n")
        done = self.run_export("--config", saved)
        self.assertEqual((done.returncode, done.stdout), (2, ""))
        self.assertEqual(done.stderr, f"Error: {saved}:9: 'colour': not an option of ifsmorph-export\n")

    def test_every_writes_the_frames_of_its_steps(self):
        key = os.path.join(SAMPLES, "levy.ifs")
        for frames, every, names in [("3-20", "5", [3, 8, 13, 18]), ("7-7", "100", [7]), ("0-9", "9", [0, 9]),
                                     ("10-13", "1", [10, 11, 12, 13])]:
            with self.subTest(frames=frames, every=every):
                folder = os.path.join(self.dir, f"every-{frames}-{every}")
                done = self.run_export(key, "--frames", frames, "--every", every, "--size", "20x20", "-o", folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout, rf"^wrote {len(names)} frames? to ")
                self.assertEqual(sorted(os.listdir(folder)), [f"frame-{n:06d}.png" for n in names])
                # Each the frame itself, not the one at its place in the steps.
                single = os.path.join(self.dir, "single.png")
                self.run_export(key, "--frame", str(names[-1]), "--size", "20x20", "-o", single)
                self.assertEqual(read_bytes(os.path.join(folder, f"frame-{names[-1]:06d}.png")), read_bytes(single))

    def test_any_chunks_of_a_range_name_their_frames_alike(self):
        listed = os.path.join(SAMPLES, "list.txt")
        whole, split = os.path.join(self.dir, "whole"), os.path.join(self.dir, "split")
        done = self.run_export(listed, "--frames", "99990-100010", "--size", "24x16", "-o", whole)
        self.assertEqual(done.returncode, 0, done.stderr)
        for chunk in ["99990-99998", "99999-100000", "100001-100010"]:
            self.assertEqual(self.run_export(listed, "--frames", chunk, "--size", "24x16", "-o", split).returncode, 0)
        self.assertEqual(len(digests(whole)), 21)
        self.assertEqual(digests(split), digests(whole))
        # A rerun of the whole range over the chunks finds every frame there.
        again = self.run_export(listed, "--frames", "99990-100010", "--size", "24x16", "--skip-existing", "-o", split)
        self.assertRegex(again.stdout, r"^wrote 0 frames to .*, 21 already there\n$")


if __name__ == "__main__":
    EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]], verbosity=2)

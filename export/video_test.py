#!/usr/bin/env python3
"""Writes videos of the bundled morph with ifsmorph-export and reads them back
with the real ffprobe and ffmpeg; stops the exporter the ways a user does.

usage: video_test.py PATH/TO/ifsmorph-export [TEST ...]
"""

import glob
import json
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import unittest

from export_test import on_a_small_disk, picture_bytes  # noqa: E402
from waits import pipe_is_full, scaled, wait_until  # noqa: E402

EXPORT = None  # the built program, from the command line
SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "list.txt")


def export_args(out, width, height, fps, frames):
    """The first `frames` frames of the bundled morph, as a user asks for them."""
    return [EXPORT, SAMPLES, "--frames", f"0-{frames - 1}", "--size", f"{width}x{height}",
            "--fps", str(fps), "--quiet", "-o", out]


def probe(path):
    """What ffprobe says of the first video stream, counting the frames by decoding."""
    done = subprocess.run(["ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                           "-show_entries", "stream=codec_name,width,height,pix_fmt,r_frame_rate,"
                           "nb_read_frames", "-of", "default=noprint_wrappers=1", path],
                          capture_output=True, text=True, check=True)
    return dict(line.split("=", 1) for line in done.stdout.split())


def decode(path):
    """Every frame as rgb24 bytes, top row first."""
    return subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24",
                           "-"], capture_output=True, check=True).stdout


def webp_animation(path):
    """Of an animated WebP (which this ffmpeg cannot decode): the canvas size,
    the loop count and each frame's duration in ms, from its RIFF chunks."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WEBP", data[:16]
    size, loops, durations = None, None, []
    at = 12
    while at + 8 <= len(data):
        kind, length = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
        body = data[at + 8:at + 8 + length]
        if kind == b"VP8X":
            size = (int.from_bytes(body[4:7], "little") + 1, int.from_bytes(body[7:10], "little") + 1)
        elif kind == b"ANIM":
            loops = struct.unpack("<H", body[4:6])[0]
        elif kind == b"ANMF":
            durations.append(int.from_bytes(body[12:15], "little"))
        at += 8 + length + length % 2
    return size, loops, durations


def png_text(path, keyword):
    """The text of a PNG's tEXt or iTXt chunk of that keyword."""
    with open(path, "rb") as f:
        data = f.read()
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        name, _, rest = body.partition(b"\0")
        if kind == b"tEXt" and name == keyword.encode():
            return rest.decode("latin-1")
        if kind == b"iTXt" and name == keyword.encode():
            return rest[2:].split(b"\0", 2)[2].decode()
        at += 12 + length
    raise AssertionError(f"{path}: no {keyword}")


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[1]) == pid:
                found.append(int(entry))
    return found


def gone(pid):
    """Whether the process has ended (a zombie nobody has reaped yet has too)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] == "Z"
    except FileNotFoundError:
        return True


class Video(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="ifsmorph-video-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.out = os.path.join(self.dir, "out")
        os.mkdir(self.out)

    def start(self, name, width, height, fps, frames, env=None, cwd=None):
        out = name if cwd else os.path.join(self.out, name)
        return subprocess.Popen(export_args(out, width, height, fps, frames),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                stdin=subprocess.DEVNULL, env=env, cwd=cwd, start_new_session=True)

    def drive(self, *args, cwd=None):
        exporter = self.start(*args, cwd=cwd)
        stdout, stderr = exporter.communicate(timeout=scaled(120))
        self.assertEqual(exporter.returncode, 0, stdout + stderr)
        return stdout

    def png_frames(self, width, height, frames):
        """The same frames as the exporter's PNG files, as their RGB bytes."""
        folder = os.path.join(self.dir, "png")
        done = subprocess.run(export_args(folder, width, height, 30, frames), capture_output=True,
                              text=True, timeout=scaled(60))
        self.assertEqual(done.returncode, 0, done.stdout)
        return [picture_bytes(path) for path in sorted(glob.glob(os.path.join(folder, "*.png")))]

    def fake_ffmpeg(self, script, folder="bin"):
        """PATH with a shell-script ffmpeg first."""
        bin_dir = os.path.join(self.dir, folder)
        os.makedirs(bin_dir, exist_ok=True)
        path = os.path.join(bin_dir, "ffmpeg")
        with open(path, "w") as f:
            f.write("#!/bin/sh\n" + script + "\n")
        os.chmod(path, 0o755)
        return dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])

    def test_each_format_has_the_frames_size_and_rate_asked_for(self):
        cases = [  # name, width, height, fps, frames, codec, pixel format, size in the file
            ("clip.mp4", 48, 32, 30, 9, "h264", "yuv420p", (48, 32)),
            ("odd.mp4", 33, 21, 25, 5, "h264", "yuv420p", (34, 22)),  # one black column and row more
            ("clip.webm", 33, 21, 24, 7, "vp9", "yuv420p", (33, 21)),
            ("clip.gif", 40, 30, 20, 6, "gif", "bgra", (40, 30)),
            ("clip.mkv", 31, 17, 60, 8, "ffv1", "bgr0", (31, 17)),
            ("narrow.mkv", 1, 300, 30, 2, "ffv1", "bgr0", (1, 300)),  # no slices fit
            ("flat.mkv", 400, 1, 30, 2, "ffv1", "bgr0", (400, 1)),
            ("small.mkv", 5, 3, 30, 2, "ffv1", "bgr0", (5, 3)),  # fewer slices than 24
            ("clip.nut", 31, 17, 25, 4, "ffv1", "bgr0", (31, 17)),
            ("clip.y4m", 31, 17, 25, 4, "rawvideo", "yuv444p", (31, 17)),
        ]
        for name, width, height, fps, frames, codec, pix_fmt, (w, h) in cases:
            with self.subTest(name=name):
                self.assertEqual(self.drive(name, width, height, fps, frames), "")
                self.assertEqual(os.listdir(self.out), [name])
                path = os.path.join(self.out, name)
                self.assertEqual(probe(path), {
                    "codec_name": codec, "width": str(w), "height": str(h), "pix_fmt": pix_fmt,
                    "r_frame_rate": f"{fps}/1", "nb_read_frames": str(frames)})
                os.remove(path)

    def test_videos_say_their_colours_and_how_they_were_made(self):
        cases = [  # name, matrix, curve (the primaries are BT.709's in each), tags kept
            ("tags.mp4", "bt709", "bt709", True),
            ("tags.webm", "bt709", "bt709", True),
            ("tags.mkv", "gbr", "iec61966-2-1", True),  # RGB with sRGB's curve
            ("tags.y4m", None, None, False),
            ("tags.gif", None, None, False),
        ]
        # The same frame as a PNG: its command draws it again, and its set.
        png = os.path.join(self.dir, "first.png")
        subprocess.run([EXPORT, SAMPLES, "--frame", "0", "--size", "40x30", "--quiet", "-o", png], check=True)
        params = subprocess.run([EXPORT, "--params-of", png], capture_output=True, text=True, check=True).stdout
        command = png_text(png, "ifsmorph command")
        self.assertIn("--size 40x30", command)
        for name, matrix, curve, tagged in cases:
            with self.subTest(name=name):
                self.drive(name, 40, 30, 30, 3)
                done = subprocess.run(["ffprobe", "-v", "error", "-show_entries",
                                       "stream=color_space,color_transfer,color_primaries:format_tags",
                                       "-of", "json", os.path.join(self.out, name)],
                                      capture_output=True, text=True, check=True)
                shown = json.loads(done.stdout)
                stream = shown["streams"][0]
                if matrix:
                    self.assertEqual((stream.get("color_space"), stream.get("color_transfer"),
                                      stream.get("color_primaries")), (matrix, curve, "bt709"))
                tags = {key.lower(): value for key, value in shown.get("format", {}).get("tags", {}).items()}
                if tagged:
                    self.assertEqual(tags.get("comment"), command)
                    self.assertEqual(tags.get("ifsmorph_parameters"), params)
                else:
                    self.assertNotIn("ifsmorph_parameters", tags)

    def test_a_video_without_frames_is_one_whole_cycle(self):
        # Three keyframes: 300 frames a cycle, frames 0 to 299.
        folder = os.path.join(self.dir, "keys")
        os.mkdir(folder)
        for name in ["a.ifs", "b.ifs", "c.ifs"]:
            shutil.copy(os.path.join(os.path.dirname(SAMPLES), "levy.ifs"), os.path.join(folder, name))
        with open(os.path.join(folder, "keys.txt"), "w") as f:
            f.write("a.ifs\nb.ifs\nc.ifs\n")
        for name in ["cycle.mkv", "LOUD.MKV", "Mixed.Gif"]:  # the kind is told in any case
            with self.subTest(name=name):
                out = os.path.join(self.out, name)
                done = subprocess.run([EXPORT, os.path.join(folder, "keys.txt"), "--size", "8x8", "-o", out],
                                      capture_output=True, text=True, timeout=scaled(120))
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                self.assertRegex(done.stdout, rf"^wrote 300 frames to {out} in ")
                self.assertEqual(probe(out)["nb_read_frames"], "300")
        one = os.path.join(self.out, "one.mkv")
        done = subprocess.run([EXPORT, os.path.join(folder, "keys.txt"), "--frame", "7", "--size", "8x8",
                               "-o", one], capture_output=True, text=True, timeout=scaled(60))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(probe(one)["nb_read_frames"], "1")

    def test_names_ffmpeg_would_misread_are_only_names(self):
        for name in ["-dash.mp4", "proto:clip.mkv"]:  # an option, a protocol
            with self.subTest(name=name):
                self.drive(name, 16, 16, 30, 2, cwd=self.out)
                self.assertEqual(os.listdir(self.out), [name])
                self.assertEqual(probe(os.path.join(self.out, name))["nb_read_frames"], "2")
                os.remove(os.path.join(self.out, name))

    def test_webp_has_the_frames_rate_and_loops_for_ever(self):
        for fps, frames in [(25, 7), (10, 3)]:
            with self.subTest(fps=fps):
                self.drive("clip.webp", 36, 20, fps, frames)
                self.assertEqual(os.listdir(self.out), ["clip.webp"])
                size, loops, durations = webp_animation(os.path.join(self.out, "clip.webp"))
                self.assertEqual((size, loops), ((36, 20), 0))
                self.assertEqual(len(durations), frames)
                self.assertEqual(set(durations), {1000 // fps})
                os.remove(os.path.join(self.out, "clip.webp"))

    def encoded_size(self, name, extra):
        out = os.path.join(self.out, name)
        done = subprocess.run(export_args(out, 160, 120, 30, 20) + extra, capture_output=True, text=True,
                              timeout=scaled(120))
        self.assertEqual(done.returncode, 0, done.stderr)
        size = os.path.getsize(out)
        os.remove(out)
        return size

    def test_a_lower_crf_gives_a_larger_file_and_the_default_lies_between(self):
        for ext, low, high in [("mp4", 10, 35), ("webm", 15, 50)]:
            with self.subTest(ext=ext):
                fine = self.encoded_size("fine." + ext, ["--crf", str(low)])
                coarse = self.encoded_size("coarse." + ext, ["--crf", str(high)])
                default = self.encoded_size("default." + ext, [])
                self.assertLess(coarse * 1.5, fine)
                self.assertLess(coarse, default)
                self.assertLess(default, fine)

    def recording_ffmpeg(self, log):
        """PATH with an ffmpeg that runs the real one and appends its arguments,
        its status and its largest resident size (KB) to `log`, one run a line."""
        real = shutil.which("ffmpeg")
        bin_dir = os.path.join(self.dir, "recording")
        os.makedirs(bin_dir, exist_ok=True)
        path = os.path.join(bin_dir, "ffmpeg")
        with open(path, "w") as f:
            f.write(f"""#!{sys.executable}
import os, sys
pid = os.fork()
if pid == 0:
    os.execv({real!r}, [{real!r}] + sys.argv[1:])
_, status, usage = os.wait4(pid, 0)
with open({log!r}, "a") as f:
    f.write(repr((sys.argv[1:], status, usage.ru_maxrss)) + "\\n")
sys.exit(os.waitstatus_to_exitcode(status))
""")
        os.chmod(path, 0o755)
        return dict(os.environ, PATH=bin_dir + ":" + os.environ["PATH"])

    def test_a_gif_is_two_passes_over_the_frames_through_a_palette_file(self):
        log = os.path.join(self.dir, "runs")
        env = self.recording_ffmpeg(log)
        rss = {}
        for frames in [40, 240]:
            with self.subTest(frames=frames):
                exporter = self.start("two.gif", 300, 300, 30, frames, env=env)
                stdout, stderr = exporter.communicate(timeout=scaled(120))
                self.assertEqual((exporter.returncode, stdout, stderr), (0, "", ""))
                self.assertEqual(os.listdir(self.out), ["two.gif"])  # the palette is gone
                self.assertEqual(probe(os.path.join(self.out, "two.gif"))["nb_read_frames"], str(frames))
                with open(log) as f:
                    runs = [eval(line) for line in f]
                os.remove(log)
                self.assertEqual(len(runs), 2)
                (first, status1, rss1), (second, status2, rss2) = runs
                self.assertEqual((status1, status2), (0, 0))
                # The first writes the palette beside the target, the second reads it.
                palette = first[-1]
                self.assertTrue(palette.startswith("file:" + os.path.join(self.out, "two.gif.")), palette)
                self.assertTrue(any("palettegen" in arg for arg in first), first)
                self.assertIn(palette, second)
                self.assertTrue(any("paletteuse" in arg for arg in second), second)
                self.assertNotEqual(second[-1], palette)
                rss[frames] = max(rss1, rss2)
                os.remove(os.path.join(self.out, "two.gif"))
        # 200 frames more of 300 x 300 are 54 MB as rgb24: kept, they would show.
        self.assertLess(rss[240], rss[40] + 20000, rss)

    def test_the_gif_loops_for_ever(self):
        self.drive("loop.gif", 20, 20, 30, 3)
        with open(os.path.join(self.out, "loop.gif"), "rb") as f:
            data = f.read()
        # The application extension: NETSCAPE2.0, a sub-block of 3 bytes, 1, then the count 0.
        self.assertTrue(b"NETSCAPE2.0\x03\x01\x00\x00" in data, "no loop count 0")

    def test_mkv_decodes_to_exactly_the_png_frames(self):
        width, height, frames = 45, 31, 12
        self.drive("exact.mkv", width, height, 30, frames)
        expected = self.png_frames(width, height, frames)
        self.assertEqual(len(expected), frames)
        self.assertEqual(len(set(expected)), frames, "the frames must differ for this to mean much")
        self.assertTrue(all(any(frame) for frame in expected))
        decoded = decode(os.path.join(self.out, "exact.mkv"))
        size = width * height * 3
        self.assertEqual([decoded[i:i + size] for i in range(0, len(decoded), size)], expected)

    def test_lossy_formats_show_the_picture_the_right_way_up(self):
        width, height = 64, 48
        expected = self.png_frames(width, height, 4)[-1]
        for name in ["up.mp4", "up.webm", "up.gif"]:
            with self.subTest(name=name):
                self.drive(name, width, height, 30, 4)
                last = decode(os.path.join(self.out, name))[-width * height * 3:]
                row = width * 3
                flipped = b"".join(expected[y:y + row] for y in reversed(range(0, len(expected), row)))

                def distance(a, b):
                    return sum(abs(x - y) for x, y in zip(a, b)) / len(a)
                self.assertLess(distance(last, expected), distance(last, flipped) / 2)

    def test_a_full_disk_fails_and_leaves_nothing(self):
        for ext in ["mp4", "webm", "gif", "mkv"]:
            with self.subTest(ext=ext):
                done = on_a_small_disk(self, self.out, [EXPORT, SAMPLES, "--frames", "0-59", "--size", "200x200",
                                                        "--quiet", "-o", f"{self.out}/full.{ext}"])
                lines = done.stderr.splitlines()
                self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
                self.assertEqual(lines[0], f"Error: {self.out}/full.{ext}: ffmpeg exited with status 1")
                self.assertTrue(any("No space left on device" in line for line in lines[1:]), lines)
                self.assertTrue(all(line.startswith("ffmpeg: ") for line in lines[1:]), lines)
                self.assertEqual(done.stdout, "left: \n")
        # PNG frames larger than stdio's buffer, so that libpng's own writes fail:
        # one Error: line all the same, libpng itself says nothing.
        done = on_a_small_disk(self, self.out, [EXPORT, SAMPLES, "--frames", "0-59", "--size", "400x400", "--quiet",
                                                "-o", f"{self.out}/frames"])
        self.assertEqual(done.returncode, 1, done.stdout + done.stderr)
        self.assertRegex(done.stderr, rf"^Error: {self.out}/frames/frame-\d{{6}}\.png: cannot write: "
                         "No space left on device\n$")

    def test_failures_give_one_error_line_and_leave_nothing(self):
        empty = os.path.join(self.dir, "empty")
        os.mkdir(empty)
        cases = [  # what, the PATH to run with, the output, the first line
            ("no ffmpeg on PATH", {"PATH": empty}, "out.mp4",
             "Error: {out}/out.mp4: writing .mp4 needs ffmpeg, which is not on PATH: apt-get install ffmpeg"),
            ("ffmpeg exits 1 at once", self.fake_ffmpeg("echo 'fake: Unknown encoder' >&2; exit 1", "exits"),
             "out.webm", "Error: {out}/out.webm: ffmpeg exited with status 1"),
            ("ffmpeg dies mid-stream",
             self.fake_ffmpeg("head -c 100000 >/dev/null; echo 'fake: lost it' >&2; kill -KILL $$", "dies"),
             "out.gif", "Error: {out}/out.gif: ffmpeg was killed by signal 9 (Killed)"),
            ("a folder that is not there", None, "nowhere/out.mkv", "Error: {out}/nowhere/out.mkv: "),
        ]
        for what, env, name, line in cases:
            with self.subTest(what):
                exporter = self.start(name, 200, 200, 30, 30, env=env)
                stdout, stderr = exporter.communicate(timeout=scaled(60))
                self.assertEqual(exporter.returncode, 1, stdout + stderr)
                self.assertEqual(stdout, "")
                self.assertTrue(stderr.startswith(line.format(out=self.out)), stderr)
                self.assertEqual(stderr.count("Error: "), 1, stderr)
                self.assertEqual(os.listdir(self.out), [])

    def test_what_a_format_cannot_take_is_refused_before_ffmpeg_starts(self):
        marker = os.path.join(self.dir, "ran")
        env = self.fake_ffmpeg(f"touch {marker}; exit 1")
        os.mkdir(os.path.join(self.out, "taken.mkv"))
        # output, size, more options, the error after the output's name, and the status:
        # 2 for what the options ask, 1 for a folder in the way.
        cases = [
            (2, "big.mp4", "16384x16384", [],
             "ffmpeg takes frames with (width + 128) x (height + 128) under 268435456, not 16384 x 16384"),
            (2, "big.mkv", "16384x16384", [],
             "ffmpeg takes frames with (width + 128) x (height + 128) under 268435456, not 16384 x 16384"),
            (2, "wide.webp", "16384x16", [], "WebP takes at most 16383 pixels a side, not 16384 x 16"),
            (2, "tall.webp", "8x16384", [], "WebP takes at most 16383 pixels a side, not 8 x 16384"),
            (2, "fast.gif", "16x16", ["--fps", "60"],
             "a GIF plays at most 50 frames a second (its delays count hundredths of a second, "
             "and browsers slow those under 2/100 s to 1/10 s)"),
            (2, "fine.gif", "16x16", ["--crf", "20"], "--crf is for .mp4 and .webm only"),
            (2, "fine.mkv", "16x16", ["--crf", "20"], "--crf is for .mp4 and .webm only"),
            (2, "coarse.mp4", "16x16", ["--crf", "52"], "H.264 takes a crf from 0 to 51"),
            (1, "taken.mkv", "16x16", [], "is a folder"),
        ]
        for status, name, size, extra, error in cases:
            with self.subTest(name=name):
                out = os.path.join(self.out, name)
                done = subprocess.run([EXPORT, SAMPLES, "--size", size, *extra, "-o", out], capture_output=True,
                                      text=True, env=env, timeout=scaled(30))
                self.assertEqual((done.returncode, done.stdout, done.stderr), (status, "", f"Error: {out}: {error}\n"))
                self.assertEqual(os.listdir(self.out), ["taken.mkv"])
                self.assertTrue(os.path.isdir(os.path.join(self.out, "taken.mkv")))
                self.assertFalse(os.path.exists(marker))
        for value in ["64", "-1", "x"]:  # past every format's range: refused as an option
            with self.subTest(crf=value):
                done = subprocess.run([EXPORT, SAMPLES, "--crf", value, "-o", os.path.join(self.out, "a.webm")],
                                      capture_output=True, text=True, env=env, timeout=scaled(30))
                self.assertEqual((done.returncode, done.stderr),
                                 (2, f"Error: --crf {value}: wants a whole number from 0 to 63\n"))
                self.assertFalse(os.path.exists(marker))
        # Just inside the limits the same fake is reached (and fails).
        for name, size in [("edge.webp", "16383x8"), ("edge.gif", "8x8")]:
            with self.subTest(name=name):
                extra = ["--fps", "50"] if name.endswith(".gif") else []
                done = subprocess.run([EXPORT, SAMPLES, "--frames", "0-0", "--size", size, *extra, "-o",
                                       os.path.join(self.out, name)], capture_output=True, text=True, env=env,
                                      timeout=scaled(60))
                self.assertEqual(done.returncode, 1)
                self.assertTrue(os.path.exists(marker), done.stderr)
                os.remove(marker)

    def start_long(self, name):
        """A long video well under way: the exporter and its one ffmpeg."""
        exporter = self.start(name, 200, 200, 30, 100000)
        encoders = wait_until(lambda: children_of(exporter.pid), 30, "no ffmpeg started")
        self.assertEqual(len(encoders), 1)
        # Well into the stream: the encoder has written some of it.
        wait_until(lambda: any(os.path.getsize(os.path.join(self.out, name)) for name in os.listdir(self.out)),
                   30, "ffmpeg wrote nothing")
        return exporter, encoders

    def test_ctrl_c_at_the_terminal_leaves_nothing_and_no_ffmpeg(self):
        exporter, encoders = self.start_long("long.mp4")
        self.assertNotEqual(os.getpgid(encoders[0]), os.getpgid(exporter.pid))
        os.killpg(exporter.pid, signal.SIGINT)  # what the terminal sends its foreground group
        stdout, _ = exporter.communicate(timeout=scaled(30))
        self.assertEqual((exporter.returncode, stdout), (-signal.SIGINT, ""))
        self.assertEqual(os.listdir(self.out), [])
        self.assertTrue(gone(encoders[0]))

    def test_each_ending_signal_stops_the_video_and_leaves_nothing(self):
        for sig in [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT]:
            with self.subTest(signal=sig.name):
                exporter, encoders = self.start_long("long.mkv")
                self.assertTrue(os.listdir(self.out))  # the temporary ffmpeg writes
                exporter.send_signal(sig)  # the exporter only, as kill does
                stdout, stderr = exporter.communicate(timeout=scaled(30))
                self.assertEqual((exporter.returncode, stdout), (-sig, ""), stderr)
                self.assertEqual(os.listdir(self.out), [])
                self.assertTrue(gone(encoders[0]))

    @staticmethod
    def started(pid_file):
        """Whether the fake ffmpeg has written its process id."""
        with open(pid_file) as f:
            return f.read().endswith("\n")

    def test_a_write_ffmpeg_does_not_read_ends_on_sigterm(self):
        pid_file = os.path.join(self.dir, "pid")
        env = self.fake_ffmpeg(f"echo $$ > {pid_file}; exec sleep 60")
        exporter = self.start("stuck.webm", 300, 300, 30, 1000, env=env)
        wait_until(lambda: os.path.exists(pid_file) and self.started(pid_file), 30, "no ffmpeg started")
        with open(pid_file) as f:
            ffmpeg = int(f.read())
        wait_until(lambda: pipe_is_full(ffmpeg, 0), 30, "the exporter never filled the pipe")
        self.assertIsNone(exporter.poll())
        exporter.send_signal(signal.SIGTERM)
        stdout, _ = exporter.communicate(timeout=scaled(10))
        self.assertEqual((exporter.returncode, stdout), (-signal.SIGTERM, ""))
        self.assertEqual(os.listdir(self.out), [])
        with open(pid_file) as f:
            self.assertTrue(gone(int(f.read())))

    def test_ffmpeg_goes_when_the_program_is_killed(self):
        pid_file = os.path.join(self.dir, "pid")
        env = self.fake_ffmpeg(f"echo $$ > {pid_file}; exec sleep 60")
        exporter = self.start("killed.mkv", 300, 300, 30, 1000, env=env)
        wait_until(lambda: os.path.exists(pid_file) and self.started(pid_file), 30, "no ffmpeg started")
        exporter.kill()
        exporter.communicate(timeout=scaled(10))
        with open(pid_file) as f:
            pid = int(f.read())
        wait_until(lambda: gone(pid), 10, f"ffmpeg {pid} outlived the exporter")


if __name__ == "__main__":
    EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)

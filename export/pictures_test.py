#!/usr/bin/env python3
"""Runs ifsmorph-export for files to print and composite, as a user would:
OpenEXR pictures and frames, 16-bit PNG frames, and the command and
parameter set every picture carries, which --params-of prints to make a
keyframe that draws the picture again.

usage: pictures_test.py PATH/TO/ifsmorph-export
"""

import os
import struct
import subprocess
import sys
import unittest
import zlib

import export_test
from density_test import read_density_png
from export_test import ExporterTest, fast_picture_bytes, on_a_small_disk, read_bytes
from waits import scaled  # noqa: E402

SAMPLES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples")
LIST = os.path.join(SAMPLES, "list.txt")
FERN = os.path.join(SAMPLES, "fern.ifs")


def png_chunks(data):
    """(type, body) of each chunk of a PNG's bytes, each CRC checked, up to its end."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, chunks = 8, []
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        assert struct.unpack(">I", data[at + 8 + length:at + 12 + length])[0] == zlib.crc32(kind + body), kind
        chunks.append((kind, body))
        at += 12 + length
    assert at == len(data)
    return chunks


def png_of(chunks):
    """A PNG's bytes of (type, body) chunks, each with its CRC made anew."""
    return b"\x89PNG\r\n\x1a\n" + b"".join(struct.pack(">I", len(body)) + kind + body +
                                         struct.pack(">I", zlib.crc32(kind + body)) for kind, body in chunks)


def png_texts(path):
    """The text chunks of a PNG as keyword: text, each read strictly: a tEXt
    in Latin-1, an iTXt uncompressed with no language tag nor translation,
    its text UTF-8; no zTXt."""
    texts = {}
    for kind, body in png_chunks(read_bytes(path)):
        assert kind != b"zTXt"
        if kind in (b"tEXt", b"iTXt"):
            keyword, rest = body.split(b"\0", 1)
            if kind == b"tEXt":
                texts[keyword.decode("latin-1")] = rest.decode("latin-1")
            else:
                assert rest[:4] == b"\0\0\0\0", rest[:4]
                texts[keyword.decode("latin-1")] = rest[4:].decode("utf-8")
    return texts


def read_exr(path):
    """(attributes as name: (type, value bytes), [(y, compressed rows)]) of a
    single-part scan-line EXR with ZIP's blocks of 16 rows."""
    data = read_bytes(path)
    assert data[:4] == b"\x76\x2f\x31\x01", "not an EXR"
    at, attributes = 8, {}
    while data[at] != 0:
        name_end = data.index(b"\0", at)
        type_end = data.index(b"\0", name_end + 1)
        size, = struct.unpack("<i", data[type_end + 1:type_end + 5])
        attributes[data[at:name_end].decode()] = (data[name_end + 1:type_end].decode(),
                                                  data[type_end + 5:type_end + 5 + size])
        at = type_end + 5 + size
    x0, y0, x1, y1 = struct.unpack("<iiii", attributes["dataWindow"][1])
    blocks = (y1 - y0 + 16) // 16
    at += 1 + 8 * blocks  # the header's end, then the table of block offsets
    chunks = []
    for _ in range(blocks):
        y, size = struct.unpack("<ii", data[at:at + 8])
        chunks.append((y, data[at + 8:at + 8 + size]))
        at += 8 + size
    assert at == len(data)
    return attributes, chunks


def exr_channels(attributes):
    """Name: pixel type (1 half, 2 float) of each channel of the header."""
    value, channels = attributes["channels"][1], {}
    while value[0] != 0:
        name_end = value.index(b"\0")
        channels[value[:name_end].decode()] = struct.unpack("<i", value[name_end + 1:name_end + 5])[0]
        value = value[name_end + 17:]
    return channels


def shell_words(line):
    """The words bash reads in a line, as bytes."""
    done = subprocess.run(["bash", "-c", 'eval "set -- $1"; printf "%s\\0" "$@"', "bash", line.encode()],
                          capture_output=True, check=True)
    return done.stdout.split(b"\0")[:-1]


class Params(ExporterTest):

    def params_of(self, picture):
        done = self.run_export("--params-of", picture)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        return done.stdout

    def test_a_window_frame_saved_as_a_keyframe_draws_the_same_pixels_at_its_frame(self):
        # Frame 0 is keyframe 1; 250 is halfway between two; 1234 is past the
        # cycle, with its own random draws. One frame a key makes the one
        # keyframe every frame, bit for bit, and --frame keeps the draws.
        for frame in ["0", "250", "1234"]:
            with self.subTest(frame=frame):
                first = os.path.join(self.dir, "first.png")
                done = self.run_export(LIST, "--frame", frame, "--size", "120x90", "-o", first)
                self.assertEqual(done.returncode, 0, done.stderr)
                params = self.params_of(first)
                self.assertEqual(params, png_texts(first)["ifsmorph parameters"])
                self.assertIn(f"# alone as a keyframe, at --frame {frame} --frames-per-key 1 ", params)
                key = self.write("key.ifs", params)
                again = os.path.join(self.dir, "again.png")
                done = self.run_export(key, "--frame", frame, "--frames-per-key", "1", "--size", "120x90",
                                       "-o", again)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(fast_picture_bytes(again), fast_picture_bytes(first))
                self.assertTrue(any(fast_picture_bytes(first)))
                # The keyframe carries itself on.
                self.assertEqual(self.params_of(again).splitlines()[-3:], params.splitlines()[-3:])

    def test_a_density_picture_png_or_exr_saved_as_a_keyframe_draws_it_again(self):
        # One exposure for both: a run's own is its keyframes'.
        options = ["--quality", "40", "--size", "64x48", "--blend", "polar", "--curve", "smooth", "--seed", "7",
                   "--exposure", "4"]
        png, exr = os.path.join(self.dir, "d.png"), os.path.join(self.dir, "d.exr")
        for out in png, exr:
            done = self.run_export(LIST, "--frame", "130", *options, "-o", out)
            self.assertEqual(done.returncode, 0, done.stderr)
        params = self.params_of(png)
        self.assertEqual(self.params_of(exr), params)
        self.assertIn("# 0.3 of the way from keyframe 2 of 6", params)
        key = self.write("key.ifs", params)
        again = os.path.join(self.dir, "again.png")
        done = self.run_export(key, "--frame", "130", "--frames-per-key", "1", *options, "-o", again)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_density_png(again), read_density_png(png))

    def test_the_command_in_the_file_draws_the_file_again_whatever_its_bytes(self):
        # A folder and file names with a line break, quotes, a backslash,
        # UTF-8, bytes that are no UTF-8; an option 100 000 bytes long that
        # changes no pixel, and one with bytes that are no Latin-1.
        folder = os.path.join(os.fsencode(self.dir), b"odd\nfolder 'x' \\ caf\xc3\xa9 \xff\xfe")
        os.mkdir(folder)
        key = os.path.join(folder, b"fern\n$(echo no).ifs")
        with open(key, "wb") as f:
            f.write(read_bytes(FERN))
        palette = os.path.join(folder, "\u2603.gpl".encode())
        with open(palette, "w") as f:
            f.write("GIMP Palette\n255 0 0\n0 0 255\n")
        long_name = b"x" * 100000 + b"%d.png"  # taken and not used: the output is one file
        for name, extra in [(b"out\n\x1b[2J.png", []), (b"out\t\x80.exr", [b"--quality", b"5"]),
                            (b"dense\n.png", [b"--quality", b"5", b"--palette", palette])]:
            with self.subTest(name=name):
                out = os.path.join(folder, name)
                argv = [os.fsencode(export_test.EXPORT), key, b"--size", b"40x30", b"--name", long_name,
                        *extra, b"--jobs", b"3", b"-o", out]
                done = subprocess.run(argv, capture_output=True, timeout=scaled(120), stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                if name.endswith(b".exr"):
                    attributes, _ = read_exr(out)
                    kind, value = attributes["ifsmorphCommand"]
                    self.assertEqual(kind, "string")
                    command = value.decode("utf-8")
                    self.assertEqual(attributes["ifsmorphParameters"][0], "string")
                else:
                    texts = png_texts(out)  # every chunk whole, every text UTF-8
                    command = texts["ifsmorph command"]
                    self.assertEqual(sorted(texts), ["Software", "ifsmorph command", "ifsmorph parameters"])
                    self.assertRegex(texts["Software"], r"^ifsmorph \d+\.\d+\.\d+$")
                    read_density_png(out) if extra else fast_picture_bytes(out)  # the pixels read
                self.assertNotIn("\n", command)
                words = shell_words(command)
                self.assertEqual(words[:4], [b"ifsmorph-export", key, b"--frame", b"0"])
                for gone in [b"--name", b"--jobs", b"-o", long_name, out]:
                    self.assertNotIn(gone, words)
                # Run again as it says, into another folder: the same file.
                again = os.path.join(os.fsencode(self.dir), b"again" + name[-4:])
                done = subprocess.run([os.fsencode(export_test.EXPORT), *words[1:], b"-o", again], capture_output=True,
                                      timeout=scaled(120), stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(read_bytes(again), read_bytes(out))
                shown = subprocess.run([os.fsencode(export_test.EXPORT), b"--params-of", out], capture_output=True)
                self.assertEqual(shown.returncode, 0, shown.stderr)
                # The keyframe's name is in a comment, its odd bytes escaped: the set is read as it is.
                self.assertTrue(shown.stdout.isascii())
                lines = shown.stdout.splitlines()
                self.assertEqual(len([line for line in lines if not line.startswith(b"# ")]), 5)  # 4 maps, bounds
        # The same pixels as a plain run.
        plain = os.path.join(self.dir, "plain.png")
        self.assertEqual(self.run_export(FERN, "--size", "40x30", "-o", plain).returncode, 0)
        self.assertEqual(fast_picture_bytes(os.path.join(folder, b"out\n\x1b[2J.png")), fast_picture_bytes(plain))

    def test_the_set_is_read_from_a_picture_saved_again_with_its_texts_in_other_chunks(self):
        # As other tools save a picture again: its texts in tEXt chunks
        # (PIL, ImageMagick, oiiotool), compressed in zTXt, or compressed iTXt.
        picture = os.path.join(self.dir, "fern.png")
        self.assertEqual(self.run_export(FERN, "--size", "40x30", "-o", picture).returncode, 0)
        params = self.params_of(picture)
        texts = png_texts(picture)
        self.assertEqual(texts["ifsmorph parameters"], params)
        chunks = [(kind, body) for kind, body in png_chunks(read_bytes(picture)) if kind not in (b"tEXt", b"iTXt")]

        def saved(name, chunk):
            data = png_of(chunks[:1] + [chunk(key.encode("latin-1"), text) for key, text in texts.items()] + chunks[1:])
            return self.write_bytes(name, data)
        for name, chunk in [
                ("text.png", lambda key, text: (b"tEXt", key + b"\0" + text.encode("latin-1"))),
                ("ztxt.png", lambda key, text: (b"zTXt", key + b"\0\0" + zlib.compress(text.encode("latin-1")))),
                ("itxt.png", lambda key, text: (b"iTXt", key + b"\0\1\0en\0" + key + b"\0" +
                                                zlib.compress(text.encode("utf-8"), 9)))]:
            with self.subTest(name):
                self.assertEqual(self.params_of(saved(name, chunk)), params)
        # A text that is no parameter file to print: one line, status 1.
        for name, text, why in [
                ("empty.png", b"", "its 'ifsmorph parameters' text is empty"),
                ("nul.png", params.encode() + b"\0", "its 'ifsmorph parameters' text holds the control character "
                 f"U+0000 at byte {len(params)}, which no parameter file has"),
                ("escape.png", b"\x1b[2J" + params.encode(), "its 'ifsmorph parameters' text holds the control "
                 "character U+001B at byte 0, which no parameter file has"),
                ("note.png", b"only a note\n", "its 'ifsmorph parameters' text is no parameter file: line 1: ")]:
            with self.subTest(name):
                path = self.write_bytes(name, png_of(chunks[:1] + [(b"tEXt", b"ifsmorph parameters\0" + text)] +
                                                     chunks[1:]))
                done = self.run_export("--params-of", path)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(f"Error: {path}: {why}"), done.stderr)

    def test_a_file_without_a_set_is_one_error_line_naming_it(self):
        picture = os.path.join(self.dir, "fern.png")
        self.assertEqual(self.run_export(FERN, "--size", "40x30", "-o", picture).returncode, 0)
        data = read_bytes(picture)
        at = data.index(b"tEXtifsmorph parameters")
        flipped = data[:at + 40] + bytes([data[at + 40] ^ 1]) + data[at + 41:]
        length, = struct.unpack(">I", data[at - 4:at])
        body = b"tEXtifsmorph parametres" + data[at + 23:at + 4 + length]  # another keyword, its CRC made anew
        renamed = data[:at] + body + struct.pack(">I", zlib.crc32(body)) + data[at + 8 + length:]
        exr = os.path.join(self.dir, "fern.exr")
        self.assertEqual(self.run_export(FERN, "--quality", "5", "--size", "40x30", "-o", exr).returncode, 0)
        cases = [
            (self.write("notes.png", "1 0.5 0 0 0.5 0 0 1\n"), "not a PNG or OpenEXR picture"),
            (os.path.join(self.dir, "gone.png"), "cannot read: No such file or directory"),
            (self.dir, "is a directory"),
            (self.write_bytes("flipped.png", flipped), "damaged: a tEXt chunk's CRC does not match"),
            (self.write_bytes("renamed.png", renamed), "has no 'ifsmorph parameters' text"),
            (self.write_bytes("cut.png", data[:at]), "damaged: it ends before its IEND chunk"),
            (self.write_bytes("cut.exr", read_bytes(exr)[:100]), "not a readable OpenEXR file: "),
        ]
        for path, why in cases:
            with self.subTest(path=os.path.basename(path)):
                done = self.run_export("--params-of", path)
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertEqual(len(done.stderr.splitlines()), 1, done.stderr)
                self.assertTrue(done.stderr.startswith(f"Error: {path}: {why}"), done.stderr)

    def test_params_of_takes_nothing_that_draws(self):
        picture = os.path.join(self.dir, "p.png")
        cases = [
            (["--params-of", picture, "--size", "3x3"], "Error: --params-of: draws nothing, so it takes no --size\n"),
            (["--params-of", picture, "--check", FERN], "Error: --check excludes --params-of\n"),
            (["--params-of", picture, "--save-config", "c.ini"],
             "Error: --params-of: draws nothing, so it takes no --save-config\n"),
        ]
        for args, line in cases:
            with self.subTest(args=args):
                done = self.run_export(*args)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (2, "", line))

    def write_bytes(self, name, data):
        path = os.path.join(self.dir, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class Exr(ExporterTest):

    def test_an_exr_is_zip_compressed_rgba_of_half_or_float_with_the_pngs_texts(self):
        for kind, pixel in [(None, 1), ("half", 1), ("float", 2)]:
            with self.subTest(kind=kind):
                out = os.path.join(self.dir, f"{kind}.exr")
                args = ["--exr-type", kind] if kind else []
                done = self.run_export(FERN, "--quality", "10", "--size", "61x47", *args, "-o", out)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertRegex(done.stdout, r"^wrote 1 frame to .*\.exr in \d+\.\d s\n$")
                attributes, chunks = read_exr(out)
                self.assertEqual(exr_channels(attributes), {"A": pixel, "B": pixel, "G": pixel, "R": pixel})
                self.assertEqual(attributes["compression"], ("compression", b"\x03"))  # ZIP
                self.assertEqual(struct.unpack("<iiii", attributes["dataWindow"][1]), (0, 0, 60, 46))
                self.assertEqual(attributes["chromaticities"][0], "chromaticities")
                self.assertEqual(len(chunks), 3)
                params = attributes["ifsmorphParameters"][1].decode()
                self.assertTrue(params.startswith("# frame 0 of a 100-frame cycle\n"), params)
                # The picture's own command: transparent, as no --background was given, and its channels.
                command = shell_words(attributes["ifsmorphCommand"][1].decode())
                self.assertEqual(command[:8], [b"ifsmorph-export", FERN.encode(), b"--frame", b"0", b"--size", b"61x47",
                                               b"--exr-type", (kind or "half").encode()])
                self.assertIn(b"--background transparent", b" ".join(command))

    def test_an_exr_is_transparent_unless_a_background_is_given(self):
        def pixels(name, *args):
            out = os.path.join(self.dir, name)
            done = self.run_export(FERN, "--quality", "10", "--size", "61x47", *args, "-o", out)
            self.assertEqual(done.returncode, 0, done.stderr)
            return read_exr(out)[1]
        default = pixels("default.exr")
        self.assertEqual(pixels("transparent.exr", "--background", "transparent"), default)
        self.assertNotEqual(pixels("black.exr", "--background", "#000000"), default)

    def test_frame_ranges_as_exr_or_16_bit_png_each_with_its_frames_set(self):
        for name, depth in [("f-%03d.exr", None), ("f-%03d.png", 16), ("f-%03d.png", 8)]:
            with self.subTest(name=name, depth=depth):
                folder = os.path.join(self.dir, name[-3:] + str(depth))
                args = ["--depth", str(depth)] if depth else []
                done = self.run_export(LIST, "--quality", "5", "--size", "40x30", "--frames", "98-101", "--name",
                                       name, *args, "-o", folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                names = sorted(os.listdir(folder))
                self.assertEqual(names, [name % n for n in range(98, 102)])
                for n, file in zip(range(98, 102), names):
                    path = os.path.join(folder, file)
                    if depth:
                        header, _, _ = read_density_png(path)
                        self.assertEqual(header[:3], (40, 30, depth))
                        params = png_texts(path)["ifsmorph parameters"]
                    else:
                        params = read_exr(path)[0]["ifsmorphParameters"][1].decode()
                    self.assertTrue(params.startswith(f"# frame {n} of a 600-frame cycle\n"), params)
                again = self.run_export(LIST, "--quality", "5", "--size", "40x30", "--frames", "98-102", "--name",
                                        name, *args, "--skip-existing", "-o", folder)
                self.assertEqual(again.returncode, 0, again.stderr)
                self.assertRegex(again.stdout, r"^wrote 1 frame to .* in \d+\.\d s, 4 already there\n$")

    def test_what_cannot_make_an_exr_is_one_line_and_writes_nothing(self):
        exr = os.path.join(self.dir, "x.exr")
        folder = os.path.join(self.dir, "frames")
        cases = [
            ([FERN, "-o", exr], f"Error: {exr}: an OpenEXR picture is a density picture: give --quality or --preset"),
            ([FERN, "--frames", "0-2", "--name", "f%d.exr", "-o", folder],
             "Error: --name f%d.exr: an OpenEXR picture is a density picture: give --quality or --preset"),
            ([FERN, "--quality", "5", "--exr-type", "float", "-o", os.path.join(self.dir, "x.png")],
             "Error: --exr-type: only an OpenEXR picture (-o NAME.exr) has it"),
            ([FERN, "--quality", "5", "--exr-type", "double", "-o", exr], "Error: --exr-type double: wants half or float"),
            ([FERN, "--quality", "5", "--frames", "0-2", "-o", exr],
             f"Error: {exr}: --frames writes one file a frame into a folder: give a folder, and --name "
             "frame-%06d.exr for OpenEXR frames"),
        ]
        for args, line in cases:
            with self.subTest(line=line):
                done = self.run_export(*args)
                self.assertEqual((done.returncode, done.stdout, done.stderr), (2, "", line + "\n"))
                self.assertEqual(os.listdir(self.dir), [])
        # A picture that cannot be written is a failure while working.
        done = self.run_export(FERN, "--quality", "5", "-o", os.path.join(self.dir, "no", "x.exr"))
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (1, "", f"Error: {self.dir}/no/x.exr: cannot write: No such file or directory\n"))
        self.assertEqual(os.listdir(self.dir), [])

    def test_a_full_disk_fails_in_one_line_and_leaves_nothing(self):
        out = os.path.join(self.dir, "full.exr")
        done = on_a_small_disk(self, self.dir, [export_test.EXPORT, FERN, "--quality", "20", "--size", "300x300",
                                                "--exr-type", "float", "--quiet", "-o", out])
        self.assertEqual((done.returncode, done.stdout), (1, "left: \n"))
        self.assertEqual(done.stderr, f"Error: {out}: cannot write: No space left on device\n")


if __name__ == "__main__":
    export_test.EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)

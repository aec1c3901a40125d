#!/usr/bin/env python3
"""Runs ifsmorph-export's parts of one density picture as a user would:
--part I/N writes a share of the samples' cells to NAME.npz, --merge adds
parts and tones them. The archives are read back by numpy and by Python's
zipfile; the merged pictures are compared with one run's, byte for byte.

usage: parts_test.py PATH/TO/ifsmorph-export
"""

import json
import os
import re
import resource
import shutil
import signal
import subprocess
import sys
import unittest
import zipfile

import export_test
from export_test import ExporterTest, read_bytes
from pictures_test import png_texts
from waits import scaled  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLES = os.path.join(HERE, "..", "samples")
FERN = os.path.join(SAMPLES, "fern.ifs")
LEVY = os.path.join(SAMPLES, "levy.ifs")
LIST = os.path.join(SAMPLES, "list.txt")
PRINT_DOC = os.path.join(HERE, "..", "docs", "print.md")
# A small still: 96 x 72 at quality 300 is 32 batches.
STILL = ["--quality", "300", "--size", "96x72"]


def numpy_python():
    """A Python that imports numpy: this one, or Debian's (python3-numpy)."""
    for candidate in [sys.executable, "/usr/bin/python3"]:
        if subprocess.run([candidate, "-c", "import numpy"], capture_output=True).returncode == 0:
            return candidate
    raise AssertionError("no Python with numpy: install python3-numpy (scripts/install-deps.sh test)")


def rewrite(path, out, change=lambda render: None, compression=zipfile.ZIP_STORED, zip64=False, cells=None):
    """The archive at `path` zipped again by Python into `out`, its render.json
    changed by `change` (which edits the dict) and its cells.npy replaced by `cells`."""
    with zipfile.ZipFile(path) as z:
        render = json.loads(z.read("render.json"))
        data = z.read("cells.npy") if cells is None else cells
    change(render)
    with zipfile.ZipFile(out, "w", compression) as z:
        z.writestr("render.json", json.dumps(render))
        with z.open("cells.npy", "w", force_zip64=zip64) as f:
            f.write(data)
    return out


def doc_blocks(heading):
    """The ```sh blocks of docs/print.md under `heading`, up to the next heading."""
    text = read_bytes(PRINT_DOC).decode()
    section = re.split(r"\n#+ ", text.split("\n" + heading + "\n", 1)[1], 1)[0]
    return re.findall(r"```sh\n(.*?)```", section, re.S)


class Parts(ExporterTest):

    def export(self, *args, key=FERN):
        done = self.run_export(key, *args)
        self.assertEqual((done.returncode, done.stderr), (0, ""), args)
        return done

    def part(self, name, part, *args, key=FERN):
        out = os.path.join(self.dir, name)
        self.export(*args, "--part", part, "-o", out, key=key)
        return out

    def merge(self, out, *args):
        done = self.run_export("--merge", *args, "-o", out)
        self.assertEqual((done.returncode, done.stderr), (0, ""), args)
        self.assertRegex(done.stdout, r"^wrote 1 frame to .* in \d+\.\d s\n$")
        if os.path.isdir(out):
            return None
        return read_bytes(out) if out.endswith(".png") else read_bytes(out)

    def refused(self, args, line, status=1):
        """`status` (1: a file, 2: the command line), `line` alone on standard error, nothing written."""
        before = sorted(os.listdir(self.dir))
        done = self.run_export(*args)
        self.assertEqual((done.returncode, done.stdout, done.stderr), (status, "", line + "\n"), args)
        self.assertEqual(sorted(os.listdir(self.dir)), before)


class Merging(Parts):

    def test_merged_parts_give_the_bytes_of_one_run(self):
        cases = [
            ("three parts", FERN, STILL, 3),
            # More motion blur shares than parts, and fewer: each part takes
            # slices of several shares' batches.
            ("motion blur 5", LIST, ["--quality", "200", "--size", "80x60", "--supersample", "2", "--frame", "150",
                                     "--motion-blur", "5"], 3),
            ("motion blur 2", LIST, ["--quality", "200", "--size", "80x60", "--frame", "150", "--motion-blur", "2"], 3),
            # One batch in all: two of the parts have none.
            ("more parts than batches", FERN, ["--quality", "1", "--size", "40x30"], 3),
            ("seven parts", FERN, ["--quality", "100", "--size", "96x72", "--seed", "7"], 7),
        ]
        for what, key, args, count in cases:
            with self.subTest(what):
                one = os.path.join(self.dir, what + ".png")
                self.export(*args, "-o", one, key=key)
                whole = os.path.join(self.dir, what + ".npz")
                self.export(*args, "-o", whole, key=key)
                parts = [self.part(f"{what}-{i}.npz", f"{i}/{count}", *args, key=key) for i in range(1, count + 1)]
                shuffled = parts[1:] + parts[:1]
                self.assertEqual(self.merge(os.path.join(self.dir, what + "-merged.png"), *shuffled), read_bytes(one))
                # The parts add up to the whole render's archive, header and all.
                self.assertEqual(self.merge(os.path.join(self.dir, what + "-all.npz"), *shuffled), read_bytes(whole))
                self.assertEqual(len({read_bytes(p) for p in parts}), count)

    def test_an_archive_carries_its_runs_exposure_from_the_keyframes(self):
        def exposure(name, *args, key=LIST):
            out = os.path.join(self.dir, name)
            self.export(*STILL, *args, "-o", out, key=key)
            with zipfile.ZipFile(out) as z:
                render = json.loads(z.read("render.json"))
            # The option as it was given, and the run's exposure beside it.
            self.assertEqual(render["exposure"], 2.5 if "--exposure" in args else "auto")
            return render["run-exposure"]
        # Every frame of the morph, whatever it shows, takes the keyframes' exposure, and a
        # part the whole run's (each part draws the keyframes for it).
        cycle = exposure("f0.npz", "--frame", "0")
        self.assertGreater(cycle, 0)
        self.assertEqual(exposure("f150.npz", "--frame", "150"), cycle)
        self.assertEqual(exposure("p2.npz", "--frame", "150", "--part", "2/3"), cycle)
        # The fern alone is its own keyframe; a given exposure is kept as given.
        self.assertNotEqual(exposure("fern.npz", key=FERN), cycle)
        self.assertEqual(exposure("given.npz", "--exposure", "2.5"), 2.5)

    # A value other than the default for each option an archive keeps, by its
    # key in render.json; with what else it needs to change the picture.
    NON_DEFAULT = {
        "frame": ["--frame", "250"], "size": ["--size", "40x30"], "quality": ["--quality", "80.5"],
        "supersample": ["--supersample", "2"], "filter": ["--filter", "1.25"], "estimator": ["--estimator", "4"],
        "estimator-min": ["--estimator", "3", "--estimator-min", "1"],
        "estimator-curve": ["--estimator", "3", "--estimator-curve", "0.5"], "seed": ["--seed", "9"],
        "color-speed": ["--color-speed", "0.9"], "fit": ["--fit", "stretch"], "brightness": ["--brightness", "3"],
        "exposure": ["--exposure", "3"], "contrast": ["--contrast", "1.2"],
        "gamma": ["--gamma", "2.5"], "gamma-threshold": ["--gamma-threshold", "0.2"], "vibrancy": ["--vibrancy", "0.4"],
        "highlight": ["--highlight", "3"], "background": ["--background", "#203040"], "palette": ["--palette", "magma"],
        "depth": ["--depth", "8"], "blend": ["--blend", "polar"], "curve": ["--curve", "smooth"],
        "frames-per-key": ["--frames-per-key", "40"], "hold": ["--hold", "20"], "motion-blur": ["--motion-blur", "3"],
    }

    def test_merged_parts_keep_every_option_that_changes_a_pixel(self):
        # The options are those the program's own archive keeps: one added
        # later that is not in this table fails here.
        base = ["--quality", "60", "--size", "32x24", "--frame", "130"]  # a frame between keyframes
        probe = os.path.join(self.dir, "probe.npz")
        self.export(*base, "-o", probe, key=LIST)
        with zipfile.ZipFile(probe) as z:
            render = json.loads(z.read("render.json"))
        kept = set(render) - {"format", "version", "program", "input", "list", "sets", "params", "part", "run-exposure"}
        self.assertEqual(kept, set(self.NON_DEFAULT))
        cases = [(key, args, ".png") for key, args in sorted(self.NON_DEFAULT.items())] + [
            ("background transparent", ["--background", "transparent"], ".png"),
            # An EXR is transparent unless --background is given, merged too.
            ("exr", [], ".exr"), ("exr on black", ["--background", "#000000"], ".exr"),
            ("exr of floats", ["--exr-type", "float", "--estimator", "2"], ".exr"),
            ("print", ["--preset", "print"], ".png"), ("video", ["--preset", "video"], ".png")]
        for what, args, kind in cases:
            with self.subTest(what):
                given = dict(zip(base[::2], base[1::2]))
                given.update(zip(args[::2], args[1::2]))
                # The channels are the EXR's, given to the merge: an archive has none.
                exr = ["--exr-type", given.pop("--exr-type")] if "--exr-type" in given else []
                options = [word for pair in given.items() for word in pair]
                one = os.path.join(self.dir, "one" + kind)
                self.export(*options, *exr, "-o", one, key=LIST)
                parts = [self.part(f"p{i}.npz", f"{i}/2", *options, key=LIST) for i in (1, 2)]
                self.assertEqual(self.merge(os.path.join(self.dir, "merged" + kind), *parts, *exr), read_bytes(one))
                # Through the whole render's archive too, as grading again starts.
                whole = os.path.join(self.dir, "whole.npz")
                self.export(*options, "-o", whole, key=LIST)
                self.assertEqual(self.merge(os.path.join(self.dir, "graded" + kind), whole, *exr), read_bytes(one))
        # The input read as a list whatever its name: a picture's command says --list, merged too.
        listed = os.path.join(self.dir, "keys.lst")
        shutil.copy(LIST, listed)
        for name in os.listdir(SAMPLES):
            shutil.copy(os.path.join(SAMPLES, name), self.dir)
        one, merged = os.path.join(self.dir, "listed.png"), os.path.join(self.dir, "listed-merged.png")
        runs = [self.run_export("--list", listed, *base, "-o", one)] + [
            self.run_export("--list", listed, *base, "--part", f"{i}/2", "-o", os.path.join(self.dir, f"l{i}.npz"))
            for i in (1, 2)]
        self.assertEqual([(done.returncode, done.stderr) for done in runs], [(0, "")] * 3)
        self.assertEqual(self.merge(merged, *[os.path.join(self.dir, f"l{i}.npz") for i in (1, 2)]), read_bytes(one))
        self.assertIn(f"--list {listed} --frame 130 ", png_texts(one)["ifsmorph command"])

    def test_every_output_of_a_still_is_merged_to(self):
        args = ["--quality", "100", "--size", "64x48", "--frame", "120", "--depth", "8"]
        parts = [self.part(f"p{i}.npz", f"{i}/2", *args, key=LIST) for i in (1, 2)]
        for output in ["frames", "one.mkv"]:
            with self.subTest(output):
                one, merged = os.path.join(self.dir, "one-" + output), os.path.join(self.dir, "merged-" + output)
                if output == "frames":
                    os.mkdir(one)
                    os.mkdir(merged)
                self.export(*args, "-o", one, key=LIST)
                self.merge(merged, *parts)
                if output == "frames":
                    # The archive's frame names the file.
                    self.assertEqual(os.listdir(merged), ["frame-000120.png"])
                    self.assertEqual(export_test.digests(merged), export_test.digests(one))
                else:
                    decode = lambda path: subprocess.run(  # noqa: E731
                        ["ffmpeg", "-v", "error", "-i", path, "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
                        capture_output=True, check=True).stdout
                    self.assertEqual(len(decode(merged)), 64 * 48 * 3)
                    self.assertEqual(decode(merged), decode(one))

    def test_regrading_gives_a_fresh_runs_picture_with_no_keyframes(self):
        key = os.path.join(self.dir, "gone.ifs")
        shutil.copy(FERN, key)
        drawn = ["--gamma", "3", "--palette", "fire"]
        whole = os.path.join(self.dir, "whole.npz")
        self.export(*STILL, *drawn, "-o", whole, key=key)
        # Every option that changes the samples and every tone option, none the default.
        # Numbers of more digits than %g keeps, too.
        odd = ["--quality", "120.123456789", "--size", "90x70", "--frame", "230", "--supersample", "3", "--seed", "5",
               "--color-speed", "0.8", "--fit", "stretch", "--motion-blur", "2", "--blend", "polar",
               "--curve", "smooth", "--frames-per-key", "50", "--hold", "3"]
        tone = ["--filter", "1.5", "--brightness", "4.00000001", "--gamma", "2.2", "--gamma-threshold", "0.1",
                "--vibrancy", "0.3", "--highlight", "5", "--background", "#102030", "--palette", "magma",
                "--depth", "8"]
        odd_whole = os.path.join(self.dir, "odd.npz")
        self.export(*odd, *tone, "-o", odd_whole, key=LIST)
        two = self.write("two.gpl", "GIMP Palette\n255 0 0\n0 0 255\n")
        cases = [
            ("the archive's tone options", whole, [], STILL + drawn),
            ("gamma", whole, ["--gamma", "2.2"], STILL + ["--gamma", "2.2", "--palette", "fire"]),
            ("brightness", whole, ["--brightness", "4"], STILL + drawn + ["--brightness", "4"]),
            ("palette", whole, ["--palette", "magma"], STILL + ["--gamma", "3", "--palette", "magma"]),
            ("palette file", whole, ["--palette", two], STILL + ["--gamma", "3", "--palette", two]),
            ("background", whole, ["--background", "#102030"], STILL + drawn + ["--background", "#102030"]),
            ("transparent", whole, ["--background", "transparent"], STILL + drawn + ["--background", "transparent"]),
            ("vibrancy", whole, ["--vibrancy", "0.3"], STILL + drawn + ["--vibrancy", "0.3"]),
            ("highlight", whole, ["--highlight", "5"], STILL + drawn + ["--highlight", "5"]),
            ("threshold", whole, ["--gamma-threshold", "0.1"], STILL + drawn + ["--gamma-threshold", "0.1"]),
            ("filter", whole, ["--filter", "0"], STILL + drawn + ["--filter", "0"]),
            ("depth", whole, ["--depth", "8"], STILL + drawn + ["--depth", "8"]),
            ("every option from the archive", odd_whole, [], odd + tone),
            ("every tone option anew", odd_whole,
             ["--filter", "0.25", "--brightness", "2", "--gamma", "3.5", "--gamma-threshold", "0.02",
              "--vibrancy", "0.9", "--highlight", "0", "--background", "transparent", "--palette", "ice",
              "--depth", "16"],
             odd + ["--filter", "0.25", "--brightness", "2", "--gamma", "3.5", "--gamma-threshold", "0.02",
                    "--vibrancy", "0.9", "--highlight", "0", "--background", "transparent", "--palette", "ice",
                    "--depth", "16"]),
        ]
        os.remove(key)  # nothing is sampled again
        graded = [self.merge(os.path.join(self.dir, f"graded-{i}.png"), archive, *merge_args)
                  for i, (_, archive, merge_args, _) in enumerate(cases)]
        shutil.copy(FERN, key)  # a fresh run's picture names its keyframe as the archive does
        for (what, archive, _, fresh_args), picture in zip(cases, graded):
            with self.subTest(what):
                fresh = os.path.join(self.dir, "fresh.png")
                self.export(*fresh_args, "-o", fresh, key=LIST if archive == odd_whole else key)
                self.assertEqual(picture, read_bytes(fresh))
        # Grading changes the picture: the cases are not all one.
        self.assertNotEqual(self.merge(os.path.join(self.dir, "a.png"), whole),
                            self.merge(os.path.join(self.dir, "b.png"), whole, "--gamma", "2.2"))

    def test_numpy_reads_the_cells_and_the_render(self):
        args = ["--quality", "200", "--size", "40x30", "--supersample", "2", "--seed", "3"]
        whole = os.path.join(self.dir, "whole.npz")
        self.export(*args, "-o", whole)
        parts = [self.part(f"p{i}.npz", f"{i}/3", *args) for i in (1, 2, 3)]
        script = """
import json, sys, numpy
whole = numpy.load(sys.argv[1])
cells = whole["cells"]
parts = [numpy.load(p) for p in sys.argv[2:]]
total = sum(p["cells"]["hits"].astype(numpy.uint64) for p in parts)
colours = sum(p["cells"]["colour"].astype(numpy.uint64) for p in parts)
print(json.dumps({
    "files": sorted(whole.files),
    "shape": list(cells.shape),
    "fields": {name: str(cells.dtype[name]) for name in cells.dtype.names},
    "hits": int(cells["hits"].sum()),
    "parts add up": bool((total == cells["hits"]).all() and (colours == cells["colour"]).all()),
    "colour steps": bool((cells["colour"] <= 255 * cells["hits"].astype(numpy.uint64)).all()),
    "render": json.loads(whole["render.json"]),
    "part": [json.loads(p["render.json"])["part"] for p in parts],
}))
"""
        done = subprocess.run([numpy_python(), "-c", script, whole, *parts], capture_output=True, text=True,
                              timeout=scaled(120))
        self.assertEqual(done.returncode, 0, done.stderr)
        seen = json.loads(done.stdout)
        self.assertEqual(seen["files"], ["cells", "render.json"])
        self.assertEqual(seen["shape"], [60, 80])  # K H rows of K W cells
        self.assertEqual(seen["fields"], {"hits": "uint32", "colour": "uint32"})
        self.assertGreater(seen["hits"], 0.5 * 200 * 40 * 30)  # most samples land on the fern
        self.assertLessEqual(seen["hits"], 200 * 40 * 30)
        self.assertTrue(seen["parts add up"])
        self.assertTrue(seen["colour steps"])
        self.assertEqual(seen["part"], ["1/3", "2/3", "3/3"])
        render = seen["render"]
        self.assertEqual((render["size"], render["quality"], render["supersample"], render["seed"], render["frame"],
                          render["part"]), ("40x30", 200, 2, 3, 0, "1/1"))
        # --background not given: the picture merged to decides, as a fresh run's does.
        self.assertEqual((render["gamma"], render["palette"], render["background"]), (4, "aurora", ""))
        self.assertEqual((render["estimator"], render["estimator-curve"], render["list"]), (0, 1.5, False))
        self.assertRegex(render["program"], r"^ifsmorph-export \d+\.\d+\.\d+")
        self.assertRegex(render["sets"], r"^[0-9a-f]{16}$")
        self.assertEqual(render["input"], FERN)
        # The set a picture of this render carries, ready for --params-of.
        picture = os.path.join(self.dir, "whole.png")
        self.export(*args, "-o", picture)
        self.assertEqual(render["params"], self.run_export("--params-of", picture).stdout)

    def test_an_input_named_in_no_utf_8_is_kept_in_json_to_its_last_byte(self):
        # A Latin-1 name: render.json is valid JSON (the byte as Python's
        # surrogateescape reads it), and the merge names the input as one run does.
        key = os.path.join(os.fsencode(self.dir), b"f\xe9rn \xff.ifs")
        with open(key, "wb") as f:
            f.write(read_bytes(FERN))
        run = lambda *args: subprocess.run([os.fsencode(export_test.EXPORT), *args], capture_output=True,  # noqa: E731
                                           timeout=scaled(120), stdin=subprocess.DEVNULL)
        one, merged = os.path.join(self.dir, "one.png"), os.path.join(self.dir, "merged.png")
        parts = [os.path.join(self.dir, f"p{i}.npz") for i in (1, 2)]
        for done in [run(key, *STILL, "-o", one)] + [run(key, *STILL, "--part", f"{i}/2", "-o", p)
                                                     for i, p in zip((1, 2), parts)] + [run("--merge", *parts, "-o", merged)]:
            self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(read_bytes(merged), read_bytes(one))
        script = "import json, os, sys, numpy; print(os.fsencode(json.loads(numpy.load(sys.argv[1])['render.json'])['input']).hex())"
        done = subprocess.run([numpy_python(), "-c", script, parts[0]], capture_output=True, text=True, timeout=scaled(120))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(bytes.fromhex(done.stdout.strip()), key)
        # Python writes it back so, and the merge reads it.
        again = [rewrite(p, p + ".again.npz") for p in parts]
        self.assertEqual(self.merge(os.path.join(self.dir, "again.png"), *again), read_bytes(one))

    def test_archives_zipped_again_by_python_merge_the_same(self):
        parts = [self.part(f"p{i}.npz", f"{i}/2", *STILL) for i in (1, 2)]
        merged = self.merge(os.path.join(self.dir, "merged.png"), *parts)
        for what, compression, zip64 in [("deflated", zipfile.ZIP_DEFLATED, False),
                                         ("stored, Python's zip64", zipfile.ZIP_STORED, True),
                                         ("deflated, Python's zip64", zipfile.ZIP_DEFLATED, True)]:
            with self.subTest(what):
                again = [rewrite(p, p + ".again.npz", compression=compression, zip64=zip64) for p in parts]
                self.assertEqual(self.merge(os.path.join(self.dir, "again.png"), *again), merged)


class Refusals(Parts):

    def setUp(self):
        super().setUp()
        self.a = self.part("a.npz", "1/3", *STILL)

    def test_cells_that_would_need_strips_are_refused(self):
        # Strips hold a band of rows at a time; an archive holds the whole grid.
        wide = ["--quality", "1", "--size", "800x600", "--jobs", "2"]
        parts = [self.part(f"w{i}.npz", f"{i}/2", *wide) for i in (1, 2)]
        for args in [[FERN, *wide, "--part", "1/2", "-o", os.path.join(self.dir, "p.npz")],
                     [FERN, *wide, "-o", os.path.join(self.dir, "p.npz")],
                     ["--merge", *parts, "--jobs", "2", "-o", os.path.join(self.dir, "m.png")]]:
            with self.subTest(args=args):
                # A limit that holds a strip of one row, as the exporter counts it, and
                # 2 MB more: less than the 3.7 MB of the whole grid's cells.
                row = re.search(r" needs ([\d.]+) (KB|MB) for a strip of one row",
                                self.run_export(*args, "--memory", "1K").stderr)
                self.assertTrue(row)
                limit = int(float(row.group(1)) * 1024 ** (1 if row.group(2) == "KB" else 2)) + 2 * 1024 ** 2
                before = sorted(os.listdir(self.dir))
                done = self.run_export(*args, "--memory", f"{limit // 1024}K")
                self.assertEqual((done.returncode, done.stdout), (1, ""))
                self.assertRegex(done.stderr, r"^Error: [^\n]*: a 800 x 600 density picture at --supersample 1 needs "
                                 r"[^\n]* in one pass, more than the [^\n]* --memory allows, and the cells of "
                                 r"--part, --merge and \.npz archives are whole, never in strips: [^\n]*\n$")
                self.assertEqual(sorted(os.listdir(self.dir)), before)

    def test_parts_of_other_renders_are_refused_naming_the_difference(self):
        a = self.a
        b = os.path.join(self.dir, "b.npz")
        cases = [
            (STILL[:2] + ["--size", "64x48"], FERN, "has --size 64x48, part 1 of 3 ({a}) 96x72"),
            (["--quality", "301", "--size", "96x72"], FERN, "has --quality 301, part 1 of 3 ({a}) 300"),
            (STILL + ["--supersample", "2"], FERN, "has --supersample 2, part 1 of 3 ({a}) 1"),
            (STILL + ["--seed", "1"], FERN, "has --seed 1, part 1 of 3 ({a}) 0"),
            (STILL + ["--color-speed", "0.25"], FERN, "has --color-speed 0.25, part 1 of 3 ({a}) 0.5"),
            (STILL + ["--fit", "stretch"], FERN, "has --fit stretch, part 1 of 3 ({a}) aspect"),
            (STILL + ["--frame", "1"], FERN, "has --frame 1, part 1 of 3 ({a}) 0"),
            (STILL + ["--motion-blur", "2"], FERN, "has --motion-blur 2, part 1 of 3 ({a}) 1"),
            (STILL + ["--blend", "polar"], FERN, "has --blend polar, part 1 of 3 ({a}) linear"),
            (STILL + ["--curve", "smooth"], FERN, "has --curve smooth, part 1 of 3 ({a}) linear"),
            (STILL + ["--frames-per-key", "99"], FERN, "has --frames-per-key 99, part 1 of 3 ({a}) 100"),
            (STILL + ["--hold", "1"], FERN, "has --hold 1, part 1 of 3 ({a}) 0"),
            (STILL, LEVY, "is of other keyframes than part 1 of 3 ({a}): the frame's parameter sets differ"),
            # The same maps over another rectangle.
            (STILL, self.write("wider.ifs", read_bytes(FERN).decode().replace("0 -0.2 -2.4 10.2 2.8", "0 -0.2 -2.4 10.2 2.9")),
             "is of other keyframes than part 1 of 3 ({a}): the frame's parameter sets differ"),
        ]
        for args, key, difference in cases:
            with self.subTest(args=args, key=key):
                self.export(*args, "--part", "2/3", "-o", b, key=key)
                self.refused(["--merge", a, b, "-o", os.path.join(self.dir, "x.png")],
                             f"Error: part 2 of 3 ({b}) " + difference.format(a=a))
                os.remove(b)
        # The tone options may differ: the first archive named gives them.
        self.part("b.npz", "2/3", *STILL, "--gamma", "2")
        self.part("c.npz", "3/3", *STILL, "--palette", "magma")
        one = os.path.join(self.dir, "one.png")
        self.export(*STILL, "-o", one)
        self.assertEqual(self.merge(os.path.join(self.dir, "m.png"), a, b, os.path.join(self.dir, "c.npz")),
                         read_bytes(one))

    def test_another_program_or_count_of_parts_is_refused(self):
        a = self.a
        other = rewrite(self.part("b.npz", "2/3", *STILL), os.path.join(self.dir, "other.npz"),
                        lambda render: render.update(program="ifsmorph-export 0.4.0"))
        four = self.part("four.npz", "2/4", *STILL)
        out = os.path.join(self.dir, "x.png")
        program = json.loads(zipfile.ZipFile(a).read("render.json"))["program"]
        self.refused(["--merge", a, other, "-o", out],
                     f"Error: part 2 of 3 ({other}) was drawn by ifsmorph-export 0.4.0, part 1 of 3 ({a}) by {program}")
        self.refused(["--merge", a, four, "-o", out],
                     f"Error: part 2 of 4 ({four}) is one of 4 parts, part 1 of 3 ({a}) one of 3")

    def test_a_missing_or_repeated_part_is_named(self):
        a = self.a
        b = self.part("b.npz", "2/3", *STILL)
        again = os.path.join(self.dir, "again.npz")
        shutil.copy(b, again)
        five = [self.part(f"five-{i}.npz", f"{i}/5", *STILL) for i in (1, 2, 3, 4, 5)]
        many = [self.part(f"many-{i}.npz", f"{i}/20", *STILL) for i in (4, 9, 14)]
        out = os.path.join(self.dir, "x.png")
        cases = [
            ([a, b], "part 3 of 3 is missing"),
            ([b], "parts 1 and 3 of 3 are missing"),
            ([five[2]], "parts 1, 2, 4 and 5 of 5 are missing"),
            ([five[0], five[4]], "parts 2, 3 and 4 of 5 are missing"),
            (many, "parts 1, 2, 3, 5, 6 and 12 more of 20 are missing"),
            ([a, b, again], f"part 2 of 3 is given twice: {b} and {again}"),
            ([b, a, b], f"part 2 of 3 is given twice: {b} and {b}"),
        ]
        for files, line in cases:
            with self.subTest(line):
                self.refused(["--merge", *files, "-o", out], "Error: " + line)

    def test_what_is_no_archive_of_cells_is_refused_in_one_line(self):
        a = self.a
        picture = os.path.join(self.dir, "picture.png")
        self.export(*STILL, "-o", picture)
        data = read_bytes(a)
        cut = os.path.join(self.dir, "cut.npz")
        with open(cut, "wb") as f:
            f.write(data[:-100])
        damaged = os.path.join(self.dir, "damaged.npz")
        with zipfile.ZipFile(a) as z:
            size = z.getinfo("cells.npy").file_size
        flipped = bytearray(data)
        flipped[data.index(b"\x93NUMPY") + size // 2] ^= 1  # one hit more or less
        with open(damaged, "wb") as f:
            f.write(flipped)
        arrays = os.path.join(self.dir, "arrays.npz")
        done = subprocess.run([numpy_python(), "-c", "import sys, numpy; numpy.savez(sys.argv[1], cells=numpy.zeros(3))",
                               arrays], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)
        no_gamma = rewrite(a, os.path.join(self.dir, "no-gamma.npz"), lambda render: render.pop("gamma"))
        bad_gamma = rewrite(a, os.path.join(self.dir, "bad-gamma.npz"),
                            lambda render: render.update(gamma=0, part="1/1"))
        stranger = rewrite(a, os.path.join(self.dir, "stranger.npz"), lambda render: render.update(format="flame"))
        newer = rewrite(a, os.path.join(self.dir, "newer.npz"), lambda render: render.update(version=4))
        resized = rewrite(a, os.path.join(self.dir, "resized.npz"),
                          lambda render: render.update(size="64x48", part="1/1"))
        missing = os.path.join(self.dir, "nowhere.npz")
        out = os.path.join(self.dir, "x.png")
        cases = [
            (missing, f"{missing}: cannot read: No such file or directory"),
            (picture, f"{picture}: not an archive of ifsmorph-export's cells: not a zip archive"),
            (cut, f"{cut}: not an archive of ifsmorph-export's cells: a zip archive cut short: it has no end record"),
            (arrays, f"{arrays}: not an archive of ifsmorph-export's cells: no render.json"),
            (no_gamma, f"{no_gamma}: not an archive of ifsmorph-export's cells: render.json has no \"gamma\""),
            (stranger, f"{stranger}: not an archive of ifsmorph-export's cells: render.json is another program's"),
            (newer, f"{newer}: render.json is of version 4; this program reads version 3"),
            (bad_gamma, f"{bad_gamma}: render.json: --gamma 0: wants a number from 0.01 to 100"),
            (resized, f"{resized}: cells.npy is not the 64 x 48 cells its render.json gives"),
        ]
        for path, line in cases:
            with self.subTest(os.path.basename(path)):
                self.refused(["--merge", path, "-o", out], "Error: " + line)
        # A bit changed in the cells: the CRC-32 says so, with the file's name.
        self.assertNotEqual(read_bytes(damaged), data)
        b, c = self.part("b.npz", "2/3", *STILL), self.part("c.npz", "3/3", *STILL)
        self.refused(["--merge", b, damaged, c, "-o", out],
                     f"Error: {damaged}: cells.npy is damaged: its CRC-32 is not the directory's")

    def test_options_that_cannot_go_together_are_refused_in_one_line(self):
        a = self.a
        out = os.path.join(self.dir, "x.npz")
        cases = [
            ([FERN, *STILL, "--part", "2/3", "-o", os.path.join(self.dir, "x.png")],
             "Error: --part 2/3: writes its share of the cells to -o NAME.npz, not a picture"),
            ([FERN, "--part", "2/3", "-o", out],
             "Error: --part: belongs to the density picture, which --quality (or --preset) selects"),
            ([FERN, "-o", out], f"Error: {out}: holds a density picture's cells: give --quality too"),
            ([LIST, *STILL, "--frames", "0-3", "-o", out], f"Error: {out}: holds the cells of one frame: give --frame N"),
            ([FERN, *STILL, "--part", "0/3", "-o", out], "Error: --part 0/3: wants I/N, from 1/1 to N/N, N at most 1000000"),
            (["--merge", a, "-o"], "Error: --output: 1 required OUTPUT missing"),
            (["--merge", a], f"Error: {a}: no output given with -o"),
            ([FERN, "--merge", a, "-o", out], f"Error: {FERN}: --merge takes the parts' cells, not keyframes"),
            (["--check", FERN, "--merge", a], "Error: --check: draws nothing, so it takes no --merge"),
        ]
        for option, value in [("--quality", "5"), ("--size", "9x9"), ("--frame", "3"), ("--supersample", "2"),
                              ("--seed", "2"), ("--color-speed", "0.1"), ("--fit", "stretch"), ("--motion-blur", "2"),
                              ("--blend", "polar"), ("--curve", "smooth"), ("--frames-per-key", "9"), ("--hold", "1"),
                              ("--preset", "print"), ("--part", "1/2"), ("--frames", "0-1")]:
            cases.append((["--merge", a, option, value, "-o", out],
                          f"Error: {option}: --merge takes the samples from the parts, as they were drawn"))
        cases.append((["--merge", a, "--print-params"],
                      "Error: --print-params: --merge takes the samples from the parts, as they were drawn"))
        for args, line in cases:
            with self.subTest(args=args):
                self.refused(args, line, 2)
        # What follows --merge is its files: one that is none is a failure to read it.
        self.refused(["--merge", a, FERN, "-o", out], f"Error: {FERN}: not an archive of ifsmorph-export's cells: not a zip archive")


class Files(Parts):

    def test_a_failed_write_leaves_nothing(self):
        out = os.path.join(self.dir, "big.npz")

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))
        # 96 x 72 cells of 8 bytes are 55 KB: at supersampling 2, 221 KB.
        done = subprocess.run([export_test.EXPORT, FERN, *STILL, "--supersample", "2", "--part", "1/2", "-o", out],
                              capture_output=True, text=True, timeout=scaled(120), preexec_fn=small_files,
                              stdin=subprocess.DEVNULL)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (1, "", f"Error: {out}: cannot write: File too large\n"))
        nowhere = os.path.join(self.dir, "no-such-folder", "a.npz")
        self.refused([FERN, *STILL, "-o", nowhere], f"Error: {nowhere}: cannot write: No such file or directory")
        self.assertEqual(os.listdir(self.dir), [])
        # A merge that cannot write leaves the parts as they were.
        a = self.part("a.npz", "1/1", *STILL)
        kept = read_bytes(a)
        self.refused(["--merge", a, "-o", nowhere], f"Error: {nowhere}: cannot write: No such file or directory")
        self.assertEqual(read_bytes(a), kept)

    def test_a_part_counts_its_own_samples_on_a_terminal(self):
        out = os.path.join(self.dir, "part.npz")
        # 1.08 G samples in all, 0.36 G a third.
        status, _, shown = self.run_on_terminal(FERN, "--quality", "3000", "--size", "600x600", "--jobs", "2",
                                                "--part", "2/3", "-o", out)
        self.assertEqual(status, 0)
        lines = shown.split("\r")
        self.assertRegex(lines[1], r"^\d+\.\d\d/0\.36 G samples  \d+ M/s  [\d. a-z]+ left\x1b\[K$")
        self.assertEqual(lines[-1], "\x1b[K")


class Recipes(Parts):
    """docs/print.md's recipes, run here as they are written, the print
    preset included, at a small size."""

    # The recipes' picture, as they write it, at a size a test draws at once.
    PICTURE = "--preset print --size 4096x4096"
    SMALL = "--preset print --size 40x30"

    def one_run(self):
        shutil.copy(FERN, os.path.join(self.dir, "poster.ifs"))
        # Run where the recipes run: a picture names its keyframe as it was given.
        done = subprocess.run([export_test.EXPORT, "poster.ifs", *self.SMALL.split(), "-o", "one.png"],
                              cwd=self.dir, capture_output=True, text=True, timeout=scaled(120), stdin=subprocess.DEVNULL)
        self.assertEqual((done.returncode, done.stderr), (0, ""))
        return read_bytes(os.path.join(self.dir, "one.png"))

    def runnable(self, block):
        self.assertIn("ifsmorph-export ", block)
        return block.replace(self.PICTURE, self.SMALL).replace("ifsmorph-export ", export_test.EXPORT + " ")

    def test_gnu_parallel_over_this_machine_merges_to_one_run(self):
        one = self.one_run()
        [block] = doc_blocks("### GNU parallel over ssh hosts")
        self.assertIn("-S host1,host2,host3,host4 ", block)
        self.assertIn(self.PICTURE, block)
        script = self.runnable(block).replace("-S host1,host2,host3,host4 ", "-S : ")
        # "-S :" copies nothing, which parallel says once.
        done = subprocess.run(["bash", "-e", "-c", script], cwd=self.dir, capture_output=True, text=True,
                              timeout=scaled(300), stdin=subprocess.DEVNULL)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertEqual([line for line in done.stderr.splitlines() if not line.startswith("parallel: Warning: ")], [])
        self.assertRegex(done.stdout, r"^wrote 1 frame to poster.png in \d+\.\d s\n$")
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("part-")),
                         [f"part-{i}.npz" for i in (1, 2, 3, 4)])
        self.assertEqual(read_bytes(os.path.join(self.dir, "poster.png")), one)

    def test_the_slurm_array_run_by_a_stand_in_merges_to_one_run(self):
        one = self.one_run()
        job, submit = doc_blocks("### A Slurm job array")
        self.assertTrue(job.startswith("#!/bin/bash\n"))
        self.assertIn(self.PICTURE, job)
        with open(os.path.join(self.dir, "poster.sbatch"), "w") as f:
            f.write(self.runnable(job))
        self.assertIn("sbatch --parsable poster.sbatch", submit)
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        stand_in = os.path.join(bin_dir, "sbatch")
        with open(stand_in, "w") as f:
            # Each task of the script's array one after another, here; or a
            # --wrap command once the array's job id is named.
            f.write("""#!/bin/bash
set -e
if [[ $1 == --parsable ]]; then
  range=$(sed -n 's/^#SBATCH --array=//p' "$2")
  for ((task = ${range%-*}; task <= ${range#*-}; task++)); do
    SLURM_ARRAY_TASK_ID=$task SLURM_CPUS_PER_TASK=2 bash -e "$2"
  done
  echo 4242
elif [[ $1 == --dependency=afterok:4242 && $2 == --wrap && $# == 3 ]]; then
  bash -e -c "$3"
else
  echo "sbatch: not the recipe's: $*" >&2
  exit 2
fi
""")
        os.chmod(stand_in, 0o755)
        env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
        done = subprocess.run(["bash", "-e", "-c", self.runnable(submit)], cwd=self.dir, capture_output=True,
                              text=True, timeout=scaled(300), env=env, stdin=subprocess.DEVNULL)
        self.assertEqual((done.returncode, done.stderr), (0, ""), done.stdout)
        self.assertEqual(sorted(n for n in os.listdir(self.dir) if n.startswith("part-")),
                         [f"part-{i}.npz" for i in (1, 2, 3, 4)])
        self.assertEqual(read_bytes(os.path.join(self.dir, "poster.png")), one)


if __name__ == "__main__":
    export_test.EXPORT = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:], verbosity=2)

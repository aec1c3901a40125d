#!/usr/bin/env python3
"""make install into a staging folder and make uninstall from it, and the
Debian package as a user gets it: built once by CPack, unpacked into a folder
of its own (dpkg-deb -x), both programs run from there on the samples it
installs, lintian on it, its desktop entry, metainfo, icons, completion and
man pages through the tools that read them.

usage: deb_test.py BUILD_DIR
"""

import email.utils
import gzip
import os
import re
import shlex
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "shell"))
sys.path.insert(0, os.path.join(HERE, "..", "export"))
import export_test  # noqa: E402
import window_test  # noqa: E402
from window_test import Program, Xvfb, wait_for_picture  # noqa: E402
from waits import scaled  # noqa: E402

BUILD = None  # from the command line
SAMPLES = os.path.join(HERE, "..", "samples")


def run(argv, **kwargs):
    return subprocess.run(argv, capture_output=True, text=True, timeout=scaled(300), stdin=subprocess.DEVNULL,
                          **kwargs)


class Deb(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="ifsmorph-deb-")
        done = run(["cpack", "-G", "DEB", "-B", cls.work, "--config",
                    os.path.join(BUILD, "CPackConfig.cmake")], cwd=BUILD)
        assert done.returncode == 0, done.stdout + done.stderr
        debs = [name for name in os.listdir(cls.work) if name.endswith(".deb")]
        assert len(debs) == 1, debs
        cls.deb = os.path.join(cls.work, debs[0])
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True, timeout=scaled(60))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def field(self, name):
        return run(["dpkg-deb", "-f", self.deb, name]).stdout.strip()

    def test_it_is_named_described_and_depends_on_what_the_programs_link(self):
        self.assertRegex(os.path.basename(self.deb), r"^ifsmorph_\d+\.\d+\.\d+-\d+_[a-z0-9]+\.deb$")
        self.assertEqual(self.field("Section"), "graphics")
        self.assertEqual(self.field("Recommends"), "ffmpeg")
        self.assertTrue(self.field("Maintainer"))
        self.assertIn("\n", self.field("Description"))  # a synopsis and a long description
        depends = self.field("Depends")
        for library in ["libc6", "libglut", "libglew", "zlib1g"]:
            self.assertIn(library, depends)
        self.assertNotIn("ffmpeg", depends)

    def test_it_holds_the_programs_samples_and_pages(self):
        usr = os.path.join(self.root, "usr")
        for program in ["ifsmorph", "ifsmorph-export"]:
            self.assertTrue(os.access(os.path.join(usr, "bin", program), os.X_OK), program)
            self.assertTrue(os.path.isfile(os.path.join(usr, "share", "man", "man1", program + ".1.gz")))
        installed = os.path.join(usr, "share", "ifsmorph", "samples")
        self.assertEqual(sorted(os.listdir(installed)), sorted(os.listdir(SAMPLES)))
        for name in os.listdir(SAMPLES):
            with open(os.path.join(SAMPLES, name), "rb") as ours, open(os.path.join(installed, name), "rb") as theirs:
                self.assertEqual(ours.read(), theirs.read(), name)
        for name in ["copyright", "changelog.Debian.gz"]:
            self.assertTrue(os.path.isfile(os.path.join(usr, "share", "doc", "ifsmorph", name)), name)

    def test_the_installed_exporter_draws_from_the_installed_samples(self):
        folder = tempfile.mkdtemp(prefix="ifsmorph-deb-run-")
        self.addCleanup(shutil.rmtree, folder, True)
        samples = os.path.join(self.root, "usr", "share", "ifsmorph", "samples")
        # Each run from its samples' folder, so that both are given the input alike.
        done = run([os.path.join(self.root, "usr", "bin", "ifsmorph-export"), "list.txt", "--frame", "7",
                    "-o", os.path.join(folder, "x.png")], cwd=samples)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        built = run([os.path.join(BUILD, "export", "ifsmorph-export"), "list.txt", "--frame", "7",
                     "-o", os.path.join(folder, "built.png")], cwd=SAMPLES)
        self.assertEqual(built.returncode, 0, built.stdout)
        # The same file, texts and all: they name the release, not the program's place.
        self.assertEqual(export_test.read_bytes(os.path.join(folder, "x.png")),
                         export_test.read_bytes(os.path.join(folder, "built.png")))

    def test_the_installed_viewer_shows_the_installed_samples(self):
        folder = tempfile.mkdtemp(prefix="ifsmorph-deb-run-")
        with Xvfb() as xvfb:
            viewer = Program(folder, [os.path.join(self.root, "usr", "bin", "ifsmorph")], xvfb.env())
            try:
                viewer.wait_for_size(500, 500, timeout=120)
                shown = os.path.join(self.root, "usr", "share", "ifsmorph", "samples", "list.txt")
                self.assertEqual(viewer.lines[0], f"Showing {shown}")
                self.assertEqual(viewer.lines[1:len(window_test.NORMAL_START) + 1], window_test.NORMAL_START)
                self.assertTrue(wait_for_picture(xvfb, 500, 500, bool))
            finally:
                viewer.close()

    def test_lintian_finds_nothing_but_a_first_upload(self):
        # Hardening, stripping, the copyright file, the documentation's place, the desktop entry, the man pages.
        done = run(["lintian", "--pedantic", "--display-info", self.deb])
        tags = [line for line in done.stdout.splitlines() if re.match(r"^[EWIPX]: ", line)]
        self.assertEqual(tags, ["W: ifsmorph: initial-upload-closes-no-bugs [usr/share/doc/ifsmorph/changelog.Debian.gz:1]"],
                         done.stdout + done.stderr)

    def test_the_licence_readme_and_guides_are_in_the_doc_folder(self):
        doc = os.path.join(self.root, "usr", "share", "doc", "ifsmorph")
        with open(os.path.join(doc, "copyright")) as f:
            copyright = f.read()
        self.assertIn("\nFiles: *\nCopyright: 2026-2027 the ifsmorph developers\nLicense: Expat\n", copyright)
        with open(os.path.join(HERE, "..", "LICENSE")) as f:
            licence = f.read().split("\n\n", 2)[2]  # past the title and the copyright line
        # A paragraph break is a line of " ." in the copyright file.
        folded = " ".join("" if line == " ." else line for line in copyright.split("License: Expat\n", 2)[2].splitlines())
        self.assertEqual(" ".join(folded.split()), " ".join(licence.split()))
        guides = sorted(name for name in os.listdir(os.path.join(HERE, "..", "docs")) if name.endswith(".md"))
        self.assertEqual(sorted(os.listdir(os.path.join(doc, "docs"))), guides)
        self.assertTrue(os.path.isfile(os.path.join(doc, "README.md")))

    def test_the_changelog_is_dated_by_the_last_commit(self):
        with gzip.open(os.path.join(self.root, "usr", "share", "doc", "ifsmorph", "changelog.Debian.gz"), "rt") as f:
            entry = f.read()
        signed = re.search(r"^ -- (.+ <.+>)  (.+)$", entry, re.M)
        self.assertTrue(signed, entry)
        self.assertEqual(signed.group(1), self.field("Maintainer"))
        commit = run(["git", "-C", os.path.join(HERE, ".."), "log", "-1", "--format=%ct"])
        if commit.returncode != 0:
            self.skipTest("not a git clone: " + commit.stderr)
        # The build may be of an older commit than the clone's last one; never of a fixed date.
        self.assertLessEqual(email.utils.mktime_tz(email.utils.parsedate_tz(signed.group(2))), int(commit.stdout))
        metainfo = os.path.join(self.root, "usr", "share", "metainfo", "io.github.ifsmorph.metainfo.xml")
        with open(metainfo) as f:
            released = re.search(r'<release version="([^"]+)" date="([^"]+)"', f.read())
        self.assertEqual(released.group(2), email.utils.parsedate_to_datetime(signed.group(2)).strftime("%Y-%m-%d"))

    def test_the_desktop_entry_icons_and_metainfo_are_valid(self):
        share = os.path.join(self.root, "usr", "share")
        desktop = os.path.join(share, "applications", "ifsmorph.desktop")
        done = run(["desktop-file-validate", desktop])
        self.assertEqual((done.returncode, done.stdout + done.stderr), (0, ""))
        with open(desktop) as f:
            entry = f.read()
        self.assertRegex(entry, r"\nExec=ifsmorph %f\n")
        self.assertRegex(entry, r"\nCategories=Graphics;")
        done = run(["appstreamcli", "validate", "--no-net", os.path.join(share, "metainfo", "io.github.ifsmorph.metainfo.xml")])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        for side in [48, 256]:
            with open(os.path.join(share, "icons", "hicolor", f"{side}x{side}", "apps", "ifsmorph.png"), "rb") as f:
                head = f.read(26)
            self.assertEqual(head[:8], b"\x89PNG\r\n\x1a\n")
            self.assertEqual(struct.unpack(">II", head[16:24]), (side, side))
            self.assertEqual(head[25], 6, "RGBA: the fern on a transparent ground")

    def complete(self, line, folder, load='__load_completion "${COMP_WORDS[0]}"'):
        """What bash offers at the end of `line`, typed in `folder`, with bash-completion
        finding the script where the package puts it (or `load` sourcing it), the
        words split as bash splits them for completion (at an = too)."""
        script = """
            source /usr/share/bash-completion/bash_completion
            COMP_WORDS=()
            for word in $LINE; do
              [[ $word == *=* ]] && COMP_WORDS+=("${word%%=*}" "=" "${word#*=}") || COMP_WORDS+=("$word")
            done
            [[ $LINE == *[\ =] ]] && COMP_WORDS+=("")
            [[ ${COMP_WORDS[-1]} == "" && ${COMP_WORDS[-2]} == "" ]] && unset 'COMP_WORDS[-1]'
            COMP_LINE=$LINE COMP_POINT=${#LINE} COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
            eval "$LOAD" || exit 3
            complete -p "${COMP_WORDS[0]}" >&2
            function=$(complete -p "${COMP_WORDS[0]}" | sed -n 's/.*-F \\([^ ]*\\) .*/\\1/p')
            "$function" "${COMP_WORDS[0]}" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
            printf '%s\\n' "${COMPREPLY[@]}"
        """
        env = dict(os.environ, LINE=line, LOAD=load, XDG_DATA_DIRS=os.path.join(self.root, "usr", "share"),
                   BASH_COMPLETION_USER_DIR=os.path.join(folder, "none"))
        done = run(["bash", "--norc", "--noprofile", "-c", script], env=env, cwd=folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done.stderr, sorted(done.stdout.split())

    def test_bash_completes_options_values_and_files_by_suffix(self):
        folder = tempfile.mkdtemp(prefix="ifsmorph-deb-complete-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name in ["keys.txt", "fern.ifs", "f.png", "cells.npz", "warm.gpl", "notes.md"]:
            open(os.path.join(folder, name), "w").close()
        os.mkdir(os.path.join(folder, "frames"))
        refused = run([os.path.join(BUILD, "export", "ifsmorph-export"), "--palette", "none"]).stderr
        palettes = re.search(r"not a built-in palette \((.*)\) nor", refused).group(1).split(", ")
        for line, offered in [
                ("ifsmorph-export --palette ", palettes + ["frames", "warm.gpl"]),
                ("ifsmorph-export --palette ma", ["magma"]),
                ("ifsmorph-export --palette=ma", ["magma"]),
                ("ifsmorph-export --palette=", palettes + ["frames", "warm.gpl"]),
                ("ifsmorph-export --blend ", ["linear", "polar"]),
                ("ifsmorph-export --curve ", ["linear", "smooth"]),
                ("ifsmorph-export --fit ", ["aspect", "stretch"]),
                ("ifsmorph-export --depth ", ["16", "8"]),
                ("ifsmorph-export --preset ", ["preview", "print", "video"]),
                ("ifsmorph-export --format ", ["exr", "mkv", "npz", "nut", "png", "webm", "y4m"]),
                ("ifsmorph-export --size ", []),
                ("ifsmorph-export ", ["fern.ifs", "frames", "keys.txt"]),
                ("ifsmorph-export keys.txt -o ", ["f.png", "cells.npz", "frames"]),
                ("ifsmorph-export --merge ", ["cells.npz", "frames"]),
                ("ifsmorph-export --params-of ", ["f.png", "frames"]),
                ("ifsmorph-export --motion-", ["--motion-blur"]),
                ("ifsmorph ", ["fern.ifs", "frames", "keys.txt"]),
                ("ifsmorph -", ["--help", "--version", "-display", "-geometry", "-h"])]:
            with self.subTest(line=line):
                found, got = self.complete(line, folder)
                self.assertIn("complete -o filenames -F", found)
                self.assertEqual(got, sorted(offered))
        # The script alone, with none of bash-completion's helpers (as zsh's bashcompinit has it).
        script = os.path.join(self.root, "usr", "share", "bash-completion", "completions", "ifsmorph-export")
        bare = f"unset -f $(compgen -A function _); source {shlex.quote(script)}; true"
        _, got = self.complete("ifsmorph-export --blend ", folder, load=bare)
        self.assertEqual(got, ["linear", "polar"])

    def test_the_man_pages_say_everything_without_a_warning(self):
        man1 = os.path.join(self.root, "usr", "share", "man", "man1")
        for program in ["ifsmorph", "ifsmorph-export"]:
            with self.subTest(program=program):
                page = os.path.join(man1, program + ".1.gz")
                done = run(["man", "--warnings", "-l", page], env=dict(os.environ, MANWIDTH="80"))
                self.assertEqual((done.returncode, done.stderr), (0, ""))
                sections = re.findall(r"^([A-Z][A-Z ]+)$", done.stdout, re.M)
                for section in ["EXIT STATUS", "FILES", "ENVIRONMENT", "SEE ALSO", "EXAMPLES"]:
                    self.assertIn(section, sections)
                self.assertIn("/usr/share/ifsmorph/samples/", done.stdout)
                self.assertNotRegex(done.stdout, r"(^|\s)samples/")  # a clone's path
                other = "ifsmorph-export(1)" if program == "ifsmorph" else "ifsmorph(1)"
                self.assertIn(other, done.stdout)
        text = run(["man", "-l", os.path.join(man1, "ifsmorph-export.1.gz")], env=dict(os.environ, MANWIDTH="200")).stdout
        refused = run([os.path.join(BUILD, "export", "ifsmorph-export"), "--palette", "none"]).stderr
        palettes = re.search(r"not a built-in palette \((.*)\) nor", refused).group(1)
        self.assertIn(palettes, " ".join(text.split()))
        # What each preset sets, as the program's --help says it.
        help_text = " ".join(run([os.path.join(BUILD, "export", "ifsmorph-export"), "--help"]).stdout.split())
        described = help_text[help_text.index("--preset NAME"):help_text.index("--quality Q")]
        said = dict(re.findall(r"(preview|video|print): (.*?)(?= (?:preview|video|print):| --quality Q|$)",
                               described + " --quality Q"))
        self.assertEqual(sorted(said), ["preview", "print", "video"], described)
        for name, options in said.items():
            with self.subTest(preset=name):
                shown = re.search(rf"^ +{name}\s+(--.*)$", text, re.M)
                self.assertTrue(shown, text)
                pairs = re.findall(r"(--[a-z-]+) (\S+)", shown.group(1))
                self.assertTrue(pairs)
                for option, value in pairs:
                    self.assertIn(f"{option} {value}", options)


def tree(top):
    """Every folder and file under `top`, with each file's bytes."""
    found = {}
    for folder, dirs, files in os.walk(top):
        found[os.path.relpath(folder, top)] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                found[os.path.relpath(os.path.join(folder, name), top)] = f.read()
    return found


class Install(unittest.TestCase):
    maxDiff = None
    def test_make_install_honours_prefix_and_destdir(self):
        stage = tempfile.mkdtemp(prefix="ifsmorph-install-")
        self.addCleanup(shutil.rmtree, stage, True)
        # -o build: the build is there already.
        done = run(["make", "--no-print-directory", "-C", os.path.join(HERE, ".."), "-o", "build", "install",
                    f"BUILD={BUILD}", "PREFIX=/opt/ifs", f"DESTDIR={stage}"])
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        prefix = os.path.join(stage, "opt", "ifs")
        self.assertEqual(sorted(os.listdir(os.path.join(prefix, "bin"))), ["ifsmorph", "ifsmorph-export"])
        elsewhere = os.path.join(stage, "elsewhere")
        os.makedirs(elsewhere)
        done = run([os.path.join(prefix, "bin", "ifsmorph-export"),
                    os.path.join(prefix, "share", "ifsmorph", "samples", "list.txt"), "--frame", "7", "-o", "x.png"],
                   cwd=elsewhere)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        self.assertTrue(os.path.getsize(os.path.join(elsewhere, "x.png")) > 0)
        with open(os.path.join(BUILD, "install_manifest.txt")) as manifest:
            self.assertIn("/opt/ifs/bin/ifsmorph-export", manifest.read().split())  # without DESTDIR

    def test_a_release_is_signed_and_dated_from_the_environment_outside_a_clone(self):
        # The sources as a tarball has them: no .git, each file dated by the last commit.
        work = tempfile.mkdtemp(prefix="ifsmorph-tarball-")
        self.addCleanup(shutil.rmtree, work, True)
        sources = os.path.join(work, "src")
        os.mkdir(sources)
        archive = subprocess.run(["git", "-C", os.path.join(HERE, ".."), "archive", "HEAD"], capture_output=True)
        if archive.returncode != 0:
            self.skipTest("not a git clone")
        subprocess.run(["tar", "-x", "-C", sources], input=archive.stdout, check=True)
        epoch = int(run(["git", "-C", os.path.join(HERE, ".."), "log", "-1", "--format=%ct"]).stdout)
        for env, signed, when in [
                ({}, "the ifsmorph developers <ifsmorph@users.noreply.github.com>", epoch),
                ({"DEBFULLNAME": "Ada Lovelace", "DEBEMAIL": "ada@example.org", "SOURCE_DATE_EPOCH": "1800000000"},
                 "Ada Lovelace <ada@example.org>", 1800000000),
                ({"DEBFULLNAME": "Ada Lovelace", "DEBEMAIL": "ada@example.org", "SOURCE_DATE_EPOCH": "1800000000",
                  "CMAKE": "-DIFSMORPH_MAINTAINER=Release Team <release@example.org>"},
                 "Release Team <release@example.org>", 1800000000)]:
            with self.subTest(env=env):
                build = os.path.join(work, "build-" + str(len(env)))
                env = dict(env)
                clean = {key: value for key, value in os.environ.items()
                         if key not in ("DEBFULLNAME", "DEBEMAIL", "SOURCE_DATE_EPOCH")}
                given = [env.pop("CMAKE")] if "CMAKE" in env else []
                done = run(["cmake", "-S", sources, "-B", build, "-DBUILD_TESTING=OFF", *given], env={**clean, **env})
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                with open(os.path.join(build, "package", "changelog.Debian")) as f:
                    entry = re.search(r"^ -- (.+)  (.+)$", f.read(), re.M)
                self.assertEqual(entry.group(1), signed)
                self.assertEqual(email.utils.mktime_tz(email.utils.parsedate_tz(entry.group(2))), when)
                with open(os.path.join(build, "CPackConfig.cmake")) as f:
                    self.assertIn(f'set(CPACK_DEBIAN_PACKAGE_MAINTAINER "{signed}")', f.read())

    def test_make_uninstall_removes_what_install_wrote_and_nothing_else(self):
        make = ["make", "--no-print-directory", "-C", os.path.join(HERE, ".."), "-o", "build", f"BUILD={BUILD}"]
        for prefix, before in [("/opt/ifs", {}),
                               ("/usr", {"usr/bin/other": b"theirs", "usr/share/man/man1/other.1": b".TH",
                                         "usr/share/applications": None, "usr/share/ifsmorph/notes": b"mine"})]:
            with self.subTest(prefix=prefix):
                stage = tempfile.mkdtemp(prefix="ifsmorph-uninstall-")
                self.addCleanup(shutil.rmtree, stage, True)
                for name, data in before.items():
                    path = os.path.join(stage, name)
                    os.makedirs(path if data is None else os.path.dirname(path), exist_ok=True)
                    if data is not None:
                        with open(path, "wb") as f:
                            f.write(data)
                was = tree(stage)
                done = run([*make, "install", f"PREFIX={prefix}", f"DESTDIR={stage}"])
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertTrue(os.path.isfile(os.path.join(stage, prefix.strip("/"), "share", "bash-completion",
                                                            "completions", "ifsmorph-export")))
                done = run([*make, "uninstall", f"DESTDIR={stage}"])
                self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
                self.assertEqual(tree(stage), was)


if __name__ == "__main__":
    BUILD = os.path.abspath(sys.argv[1])
    unittest.main(argv=[sys.argv[0], *sys.argv[2:]], verbosity=2)

#!/usr/bin/env python3
"""The README and the pages under docs/ against the programs they describe:
links that lead somewhere, options the programs know (with their defaults),
no option left undescribed, tables that render, man pages with a synopsis and
examples, and a section of the performance page for each report of make bench.

usage: docs_test.py PATH/TO/ifsmorph-export PATH/TO/ifsmorph MAN_DIR
"""

import glob
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import benchpage  # noqa: E402
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "testsupport"))
from waits import scaled  # noqa: E402

EXPORTER = VIEWER = MAN_DIR = None  # from the command line
PAGES = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(HERE, "*.md")))
FENCE = re.compile(r"^```.*?^```[ \t]*$", re.S | re.M)
CODE_SPAN = re.compile(r"`([^`\n]+)`")
OPTION = re.compile(r"(?<![\w-])--?[A-Za-z][\w-]*")


def read(page):
    with open(page, encoding="utf-8") as f:
        return f.read()


def name(page):
    return os.path.relpath(page, ROOT)


def help_text(program):
    done = subprocess.run([program, "--help"], capture_output=True, text=True, timeout=scaled(60),
                          stdin=subprocess.DEVNULL, env={k: v for k, v in os.environ.items() if k != "DISPLAY"})
    assert done.returncode == 0, done.stderr
    return done.stdout


def listed_options(text):
    """Each option --help lists, with its value's name and its default (or
    None): an option line is two spaces, the names and value, two spaces, the
    description, which runs on over the lines indented below it."""
    options, current = {}, None
    for line in text.splitlines():
        if re.match(r"  -", line):
            names, _, description = line[2:].partition("  ")
            words = names.replace(",", " ").split()
            value = " ".join(w for w in words if not w.startswith("-"))
            current = [description]
            for option in (w for w in words if w.startswith("-")):
                options[option] = (value, current)
        elif current is not None and line.startswith("   "):
            current.append(line.strip())
        else:
            current = None
    shown = {}
    for option, (value, description) in options.items():
        found = re.search(r"\(default ([^):]+)\)", " ".join(description))
        shown[option] = (value, found.group(1) if found else None)
    return shown


def commands(text):
    """(program, options) for each command line of ours a page shows, in its
    code blocks and code spans: the words after `ifsmorph` or `ifsmorph-export`
    up to the end of the command."""
    blocks = [block.replace("\\\n", " ") for block in FENCE.findall(text)] + CODE_SPAN.findall(FENCE.sub("", text))
    found = []
    for block in blocks:
        for line in block.splitlines():
            for match in re.finditer(r"(?:^|[\s/$|])(ifsmorph(?:-export)?)(?=\s)(.*)", line):
                words = re.split(r"\s*(?:\||;|&&|#|\))", match.group(2))[0].split()
                found.append((match.group(1), [w.split("=")[0] for w in words if OPTION.fullmatch(w.split("=")[0])]))
    return found


def heading_slugs(text):
    """The anchors GitHub gives a page's headings."""
    slugs = set()
    for heading in re.findall(r"^#{1,6} (.+)$", FENCE.sub("", text), re.M):
        slug = re.sub(r"[^\w\- ]", "", heading.strip().lower()).replace(" ", "-")
        slugs.add(slug)
    return slugs


def cells(row):
    """A table row's cells, split at each | that is not escaped."""
    return re.split(r"(?<!\\)\|", row.strip().strip("|"))


class Pages(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.texts = {page: read(page) for page in PAGES}
        cls.helps = {"ifsmorph-export": help_text(EXPORTER), "ifsmorph": help_text(VIEWER)}
        cls.options = {program: listed_options(text) for program, text in cls.helps.items()}
        cls.known = set(cls.options["ifsmorph-export"]) | set(cls.options["ifsmorph"])

    def test_every_relative_link_leads_to_a_file_and_heading_that_exist(self):
        for page, text in self.texts.items():
            prose = CODE_SPAN.sub("", FENCE.sub("", text))
            targets = re.findall(r"\]\(([^)\s]+)\)", prose) + re.findall(r"<img [^>]*src=\"([^\"]+)\"", prose)
            for target in targets:
                if re.match(r"[a-z]+:", target):
                    continue  # a web address
                path, _, anchor = target.partition("#")
                resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
                with self.subTest(page=name(page), link=target):
                    self.assertTrue(os.path.exists(resolved), f"{name(page)}: {target} leads nowhere")
                    if anchor:
                        self.assertIn(anchor, heading_slugs(read(resolved)), f"{name(page)}: no heading #{anchor}")

    def test_every_option_named_is_one_its_program_knows(self):
        for page, text in self.texts.items():
            for program, options in commands(text):
                for option in options:
                    with self.subTest(page=name(page), program=program):
                        self.assertTrue(option in self.options[program], f"{name(page)}: {program} has no {option}")
            # Named on their own: in code spans that start with it, or in prose.
            spans = [span.split()[0] for span in CODE_SPAN.findall(FENCE.sub("", text))
                     if span.startswith("--") and span != "--"]  # "--" alone ends the options
            prose = OPTION.findall(CODE_SPAN.sub("", FENCE.sub("", text)))
            for option in spans + [word for word in prose if word.startswith("--")]:
                with self.subTest(page=name(page)):
                    self.assertTrue(option.split("=")[0] in self.known, f"{name(page)}: no program has {option}")

    def test_option_tables_give_the_value_and_default_that_help_gives(self):
        compared = 0
        for page, text in self.texts.items():
            for row in re.findall(r"^\|.*\|$", FENCE.sub("", text), re.M):
                first, *rest = cells(row)
                for span in CODE_SPAN.findall(first):
                    words = span.split()
                    if not words[0].startswith("-") or words[0] not in self.options["ifsmorph-export"]:
                        continue
                    value, default = self.options["ifsmorph-export"][words[0]]
                    with self.subTest(page=name(page), option=words[0]):
                        if len(words) > 1:
                            self.assertEqual(" ".join(words[1:]), value)
                        said = re.search(r"\(default `?([^`);,]+)`?[);]", " ".join(rest))
                        if said and default:
                            self.assertEqual(said.group(1), default)
                            compared += 1
        self.assertTrue(compared)  # the tables still say their defaults

    def test_every_option_of_both_programs_is_described(self):
        named = set()
        for text in self.texts.values():
            named |= set(OPTION.findall(text))
        for program, options in self.options.items():
            for option in options:
                with self.subTest(program=program):
                    self.assertTrue(option in named, f"no page names {program} {option}")

    def test_the_palettes_named_are_the_built_in_ones(self):
        with tempfile.TemporaryDirectory() as work:
            done = subprocess.run([EXPORTER, os.path.join(ROOT, "samples", "fern.ifs"), "--quality", "1",
                                   "--palette", "none-such", "-o", os.path.join(work, "x.png")],
                                  capture_output=True, text=True, timeout=scaled(60))
        builtin = re.search(r"not a built-in palette \(([^)]*)\)", done.stderr).group(1).split(", ")
        rows = [row for text in self.texts.values() for row in re.findall(r"^\| `--palette NAME` \|.*$", text, re.M)]
        self.assertEqual(len(rows), 1, rows)
        said = [span for span in CODE_SPAN.findall(cells(rows[0])[1]) if not span.endswith(".gpl")]
        self.assertEqual(said, builtin)

    def test_tables_have_as_many_cells_as_their_header_and_code_blocks_close(self):
        for page, text in self.texts.items():
            self.assertEqual(len(re.findall(r"^```", text, re.M)) % 2, 0, f"{name(page)}: a code block is not closed")
            # As GitHub renders them: a | splits a cell even inside a code span, unless escaped.
            for table in re.findall(r"(?:^\|.*\|\n)+", FENCE.sub("", text), re.M):
                rows = table.splitlines()
                self.assertRegex(rows[1], r"^\|( *:?-+:? *\|)+$", f"{name(page)}: a table with no line under its header")
                for row in rows:
                    with self.subTest(page=name(page), row=row[:60]):
                        self.assertEqual(len(cells(row)), len(cells(rows[0])))

    def test_man_pages_have_the_synopsis_the_options_and_the_examples_of_help(self):
        for program, text in self.helps.items():
            path = os.path.join(MAN_DIR, program + ".1.gz")
            if not os.path.exists(path):
                self.skipTest("built without help2man")
            with gzip.open(path, "rt") as f:
                man = f.read().replace("\\-", "-").replace("\\fB", "").replace("\\fR", "").replace("\\fI", "")
            sections = re.split(r"^\.SH ", man, flags=re.M)
            shown = {section.split("\n", 1)[0].strip('"'): section for section in sections}
            with self.subTest(program=program):
                self.assertEqual([s for s in ("SYNOPSIS", "DESCRIPTION", "EXAMPLES") if s not in shown], [])
                usage = re.findall(r"^(?:Usage|  or): +(.*)$", text, re.M)
                self.assertTrue(usage)
                synopsis = " ".join(re.sub(r"^\.B |^\.br", " ", shown["SYNOPSIS"].replace("\\,", "").replace("\\/", ""),
                                           flags=re.M).split())
                for form in usage:
                    self.assertIn(" ".join(form.split()), synopsis)
                for option in self.options[program]:
                    self.assertIn(option, shown["DESCRIPTION"])
                # help2man breaks each "$ " example onto a line of its own; the
                # page names the samples where the package installs them.
                examples = [re.sub(r"(^| )samples/", r"\1/usr/share/ifsmorph/samples/", example)
                            for example in re.findall(r"^  \$ (.*)$", text, re.M)]
                self.assertTrue(examples)
                self.assertEqual(re.findall(r"^\\f\(CW\$ (.*)$", shown["EXAMPLES"], re.M), examples)

    def test_each_bench_report_has_its_section_and_writes_only_there(self):
        with open(os.path.join(ROOT, "Makefile")) as f:
            makefile = f.read()
        page = os.path.join(HERE, "performance.md")
        names = []
        for script in glob.glob(os.path.join(ROOT, "scripts", "*.py")):
            for section in re.findall(r'^report\(.*, "(\w+)"\)$', read(script), re.M):
                names.append(section)
                with self.subTest(script=os.path.basename(script)):
                    called = re.escape(os.path.basename(script))
                    self.assertTrue(re.search(rf"scripts/{called} .*--page docs/performance.md", makefile),
                                    f"make bench runs {called} without --page docs/performance.md")
        self.assertTrue(names)
        original = read(page)
        for section in names:
            for marker in benchpage.markers(section):
                self.assertEqual(original.count(marker), 1, marker)
        with tempfile.TemporaryDirectory() as work:
            copy = os.path.join(work, "performance.md")
            with open(copy, "w", encoding="utf-8") as f:
                f.write(original)
            for section in names:
                benchpage.write_section(copy, section, f"| {section} |\n|---|\n")
                benchpage.write_section(copy, section, f"| {section} |\n|---|\n| again |\n")  # in place of the first
            written = read(copy)
            for section in names:
                begin, end = benchpage.markers(section)
                self.assertTrue(f"{begin}\n| {section} |\n|---|\n| again |\n{end}" in written,
                                f"the {section} section does not hold the last report alone")
            outside = re.compile(r"(<!-- bench:\w+:begin -->).*?(<!-- bench:\w+:end -->)", re.S)
            self.assertTrue(outside.sub(r"\1\2", written) == outside.sub(r"\1\2", original),
                            "the page changed outside its sections")
            # A page that lost its markers is left as it is, and the report fails.
            with open(copy, "w", encoding="utf-8") as f:
                f.write(original.replace(benchpage.markers("export")[1], ""))
            with self.assertRaises(SystemExit) as refused:
                benchpage.write_section(copy, "export", "| x |")
            self.assertIn("<!-- bench:export:end -->", str(refused.exception))
            self.assertEqual(read(copy), original.replace(benchpage.markers("export")[1], ""))
            self.assertEqual(os.listdir(work), ["performance.md"])


if __name__ == "__main__":
    EXPORTER, VIEWER, MAN_DIR = sys.argv[1:4]
    unittest.main(argv=[sys.argv[0]] + sys.argv[4:], verbosity=2)

"""What the benchmark reports share: their tables in Markdown, the line that
says when and where they were measured, and writing them into their marked
section of a page (docs/performance.md), between

    <!-- bench:NAME:begin -->
    <!-- bench:NAME:end -->

so that `make bench` keeps the page's figures and nothing else of it."""

import argparse
import datetime
import json
import os
import subprocess
import tempfile


def arguments(*optional):
    """A report's command line, BENCH.json [OPTIONAL.json ...] [--page PAGE],
    and Google Benchmark's JSON output in BENCH.json."""
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    for name in optional:
        parser.add_argument(name, nargs="?")
    parser.add_argument("--page")
    args = parser.parse_args()
    with open(args.bench) as f:
        return args, json.load(f)


def table(header, rows):
    """A Markdown table: the header's cells, then each row's, as text."""
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(cell) for cell in row) + " |" for row in rows]
    return "\n".join(lines)


def _cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "an unnamed processor"


def _compiler(build):
    """The first line of --version of the compiler the build was configured with."""
    try:
        with open(os.path.join(build, "CMakeCache.txt")) as f:
            for line in f:
                if line.startswith("CMAKE_CXX_COMPILER:"):
                    path = line.split("=", 1)[1].strip()
                    return subprocess.run([path, "--version"], capture_output=True, text=True,
                                          check=True).stdout.splitlines()[0]
    except (OSError, subprocess.CalledProcessError, IndexError):
        pass
    return None


def load_now():
    """The 1-minute load average, as /proc/loadavg says it."""
    try:
        with open("/proc/loadavg") as f:
            return float(f.read().split()[0])
    except OSError:
        return None


def measured(path, bench):
    """When, on what, built by what and beside how much other work the figures
    in `bench`, read from `path` in the build folder, were taken: other work on
    the machine moves them, so the load average goes with them."""
    cores = len(os.sched_getaffinity(0))
    compiler = _compiler(os.path.dirname(os.path.abspath(path)))
    load_at_start = bench["context"].get("load_avg", [None])[0]
    load = load_now()
    loads = []
    if load_at_start is not None:
        loads.append(f"{load_at_start:.1f} at the start")
    if load is not None:
        loads.append(f"{load:.1f} at the end")
    said = f", load average {' and '.join(loads)}" if loads else ""
    built = f", built by {compiler}" if compiler else ""
    return (f"Measured by `make bench` on {datetime.date.today().isoformat()}: {_cpu_model()}, "
            f"{cores} core{'s' if cores != 1 else ''}{built}{said}.")


def markers(name):
    return f"<!-- bench:{name}:begin -->", f"<!-- bench:{name}:end -->"


def write_section(page, name, text):
    """Puts `text` between the page's markers of `name`, in place of what was
    there, leaving the rest of the page as it was. A page without exactly one
    such section is left alone: the report says so and ends with status 1."""
    begin, end = markers(name)
    with open(page, encoding="utf-8") as f:
        old = f.read()
    if old.count(begin) != 1 or old.count(end) != 1 or old.index(begin) > old.index(end):
        raise SystemExit(f"{page}: no single section between {begin} and {end} to write the figures into")
    head, rest = old.split(begin)
    _, tail = rest.split(end)
    new = f"{head}{begin}\n{text.strip()}\n{end}{tail}"
    # Whole or not at all: a report cut short leaves the page as it was.
    fd, part = tempfile.mkstemp(dir=os.path.dirname(os.path.abspath(page)), prefix=".bench-")
    try:
        with os.fdopen(fd, "w", encoding="utf-8") as f:
            f.write(new)
        os.chmod(part, os.stat(page).st_mode & 0o777)
        os.replace(part, page)
    except BaseException:
        os.unlink(part)
        raise


def report(text, page, name):
    """Prints the report, and with a page writes it into that page's section."""
    print(text)
    if page:
        write_section(page, name, text)

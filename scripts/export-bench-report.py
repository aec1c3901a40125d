#!/usr/bin/env python3
"""Reports the export benchmark's medians side by side, from Google
Benchmark's JSON output: the cost of each stage of a frame at both sizes, the
row conversion against its earlier forms, each encoder's time and file size
against libpng's defaults, a 3840 x 2160 still on 1 job and on every core,
whole exports in frames per second against the exporter as it was first (one
thread, libpng's defaults), and the export on every core against drawing the
same frames with no output, measured in the same run. With --page, the same
tables go into the page's export section.

usage: export-bench-report.py BENCH.json [--page PAGE]"""


from benchpage import arguments, measured, report, table

args, bench = arguments()
# By name alone, without Google Benchmark's "/iterations:3/real_time".
median = {r["run_name"].split("/iterations:")[0].removesuffix("/real_time"): r
          for r in bench["benchmarks"] if r.get("aggregate_name") == "median"}
SCALE = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}
SIZES = ["500x500", "1920x1080"]
SHOWN = [size.replace("x", " × ") for size in SIZES]


def ms(name):
    run = median[name]
    return run["real_time"] * SCALE[run["time_unit"]]


def named(prefix):
    return sorted((int(n.split("/")[2]), n) for n in median if n.startswith(prefix))


def jobs(n):
    return f"{n} job{'s' if n != 1 else ''}"


parts = [measured(args.bench, bench)]

parts.append(table(["a frame, ms", *SHOWN],
                   [[what, *(f"{ms(f'{name}/{size}'):.2f}" for size in SIZES)] for name, what in [
                       ("stage/render", "clear + chaos game"), ("stage/clear", "clear alone"),
                       ("stage/rows", "rows to RGB bytes"),
                       ("rows/three-words", "… as three 32-bit words per 4 pixels, copied out"),
                       ("rows/bytes", "… a byte at a time"),
                       ("stage/encode", "rows + PNG encoding"),
                       ("stage/write", "rows + encoding + file (temporary name, rename)"),
                       ("stage/write-texts", "… with the command line and the set in text chunks")]]))

rows = []
for name in sorted({n.split("/")[1] for n in median if n.startswith("encoder/")}):
    cells = []
    for size in SIZES:
        base = median[f"encoder/libpng-defaults/{size}"]["bytes"]
        cells += [f"{ms(f'encoder/{name}/{size}'):.2f} ms", f"{median[f'encoder/{name}/{size}']['bytes'] / base:.2f}"]
    rows.append([f"`{name}`", *cells])
parts.append(table(["encoder (rows included)", SHOWN[0], "size", SHOWN[1], "size"], rows))
parts.append("Size: the mean file of ten frames of the bundled morph, against libpng's defaults.")

parts.append("A 3840 × 2160 still, rows and encoding: " +
             ", ".join(f"{ms(name):.1f} ms on {jobs(n)}" for n, name in named("still/3840x2160/")) + ".")

before_fps = median["export/before/1"]["fps"]
now = named("export/now/")
one = median[now[0][1]]["fps"]
rows = [["first: 1 thread, libpng defaults", f"{before_fps:.0f}", "1", ""]]
for n, name in now:
    fps = median[name]["fps"]
    rows.append([jobs(n), f"{fps:.0f}", f"{fps / before_fps:.1f}", f"{fps / one / n:.2f}"])
parts.append(table(["600 frames, 500 × 500", "frames a second", "against the first", "per job, against 1 job"],
                   rows))

cores, last = now[-1]
draw, zlib = ms(f"export/draw-only/{cores}"), ms(f"export/zlib/{cores}")
parts.append(f"On {jobs(cores)}, side by side: drawing the 600 frames with no output took {draw:.1f} ms, "
             f"writing them as PNG files {ms(last):.1f} ms ({zlib:.1f} ms with zlib in place of ISA-L): "
             f"**the export takes {ms(last) / draw:.2f} times as long as the drawing alone** (target: 3 at most).")

report("\n\n".join(parts), args.page, "export")

#!/usr/bin/env python3
"""Markdown tables from the CSV files of the whole-process benchmarks.

usage: tables.py peers CSV [--note TEXT]...   the peer table of peers.sh --csv: speed of every
                                              operation, output sizes, arq's ratios to its peers
       tables.py scale CSV [--note TEXT]...   seconds against member count of scale.sh --csv
       tables.py ... --into FILE --marker NAME
                                              write the tables into FILE between the lines
                                              <!-- NAME:begin --> and <!-- NAME:end --> instead
                                              of printing them
"""
import argparse
import csv
import sys

TARGETS_NOTE = "Targets: the goals the benchmarks hold arq to; a ratio above 1 is arq ahead."


def fmt_rate(mbps):
    return "%.0f" % mbps if mbps >= 100 else "%.1f" % mbps


def fmt_ms(seconds):
    ms = seconds * 1000
    return "%.0f ms" % ms if ms >= 100 else "%.1f ms" % ms


def fmt_mib(kib):
    return "%.2f" % (kib / 1024)


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return lines


def ordered(values):
    seen = []
    for v in values:
        if v not in seen:
            seen.append(v)
    return seen


def set_label(name):
    return "members" if name == "members" else "`%s`" % name


def peers(path, notes):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    if not rows:
        sys.exit("tables.py: %s holds no measurement" % path)
    sets = ordered(r["data"] for r in rows)
    by = {(r["data"], r["operation"], r["tool"]): r for r in rows}
    lines = list(notes)
    lines += ["", "Speed: MB/s, 10^6 bytes of the original per second (the list rows: milliseconds).", ""]
    speed = []
    for op, tool, command in ordered((r["operation"], r["tool"], r["command"]) for r in rows):
        cells = [op, command]
        for s in sets:
            r = by.get((s, op, tool))
            if r is None:
                cells.append("–")
            elif op == "list":
                cells.append(fmt_ms(float(r["seconds"])))
            else:
                cells.append(fmt_rate(float(r["mbps"])))
        speed.append(cells)
    lines += table(["operation", "command"] + [set_label(s) for s in sets], speed)

    lines += ["", "Output size, % of the input; peak memory (MiB, the highest of the runs) of compress.", ""]
    size = []
    for tool, command in ordered((r["tool"], r["command"]) for r in rows if r["operation"] == "compress"):
        cells = [command]
        for s in sets:
            r = by.get((s, "compress", tool))
            cells.append("–" if r is None else "%.1f %%" % (100 * int(r["output_bytes"]) / int(r["input_bytes"])))
        cells.append(fmt_mib(max(int(by[(s, "compress", tool)]["peak_rss_kib"])
                                 for s in sets if (s, "compress", tool) in by)))
        size.append(cells)
    lines += table(["command"] + [set_label(s) for s in sets] + ["peak MiB"], size)

    tools = ordered(r["tool"] for r in rows)
    one = "arq -j 1" if "arq -j 1" in tools else "arq"
    many = "arq -j N" if "arq -j N" in tools else None

    def ratio(s, op_a, tool_a, op_b, tool_b):
        a, b = by.get((s, op_a, tool_a)), by.get((s, op_b, tool_b))
        if a is None or b is None or float(b["mbps"]) <= 0:
            return "–"
        return "%.2fx" % (float(a["mbps"]) / float(b["mbps"]))

    goals = [
        ("%s add / gzip -6" % one, "compress", one, "compress", "gzip", "≥ 1.5x (not random)"),
        ("%s extract / 7z x (LZH)" % one, "expand", one, "expand", "7-Zip", "≥ 3x"),
        ("%s test / libdeflate-gzip -d" % one, "test", one, "expand", "libdeflate-gzip", "≥ 1x"),
        ("%s add / zip -6" % one, "compress", one, "compress", "zip", ""),
        ("%s extract / unzip" % one, "expand", one, "expand", "zip", ""),
        ("%s test / unzip -t" % one, "test", one, "test", "zip", ""),
    ]
    if many:
        goals += [
            ("arq -j N add / arq -j 1 add", "compress", many, "compress", one, "≥ 4x on 8 cores (members)"),
            ("arq -j N extract / arq -j 1 extract", "expand", many, "expand", one, "≥ 3x on 8 cores (members)"),
            ("arq -j N test / arq -j 1 test", "test", many, "test", one, ""),
        ]
    lines += ["", "Ratios of MB/s. " + TARGETS_NOTE, ""]
    ratio_rows = [[name] + [ratio(s, oa, ta, ob, tb) for s in sets] + [target]
                  for name, oa, ta, ob, tb, target in goals]
    for tool in [one] + ([many] if many else []):
        peak = []
        for s in sets:
            kibs = [int(r["peak_rss_kib"]) for r in rows if r["data"] == s and r["tool"] == tool]
            peak.append(fmt_mib(max(kibs)) + " MiB" if kibs else "–")
        target = "≤ 4 MiB" if tool == one else "≤ 4 MiB a job"
        ratio_rows.append(["peak memory of %s, any operation" % tool] + peak + [target])
    lines += table(["ratio"] + [set_label(s) for s in sets] + ["target"], ratio_rows)
    return lines


def scale(path, notes):
    with open(path, newline="") as f:
        rows = list(csv.DictReader(f))
    if not rows:
        sys.exit("tables.py: %s holds no measurement" % path)
    tools = ordered(r["tool"] for r in rows)
    tools = [t for t in tools if t.startswith("arq")] + [t for t in tools if not t.startswith("arq")]
    by = {(r["count"], r["operation"], r["tool"]): float(r["seconds"]) for r in rows}
    one = tools[0]
    names = {"zip": "zip / unzip"}
    lines = list(notes)
    lines += ["", "Seconds, whole process (zip / unzip: zip for add, delete and add1, unzip otherwise).", ""]
    out = []
    for count, op in ordered((r["count"], r["operation"]) for r in rows):
        cells = ["{:,}".format(int(count)), op]
        for t in tools:
            v = by.get((count, op, t))
            cells.append("–" if v is None else "%.3f" % v)
        a, z = by.get((count, op, one)), by.get((count, op, "zip"))
        cells.append("%.2f" % (a / z) if a is not None and z else "–")
        out.append(cells)
    lines += table(["members", "operation"] + [names.get(t, t) for t in tools] + ["%s / zip" % one], out)
    return lines


def splice(path, marker, lines):
    begin, end = "<!-- %s:begin -->" % marker, "<!-- %s:end -->" % marker
    with open(path) as f:
        text = f.read().split("\n")
    if begin not in text or end not in text or text.index(begin) > text.index(end):
        sys.exit("tables.py: %s has no %s ... %s" % (path, begin, end))
    a, b = text.index(begin), text.index(end)
    text[a + 1:b] = lines
    with open(path, "w") as f:
        f.write("\n".join(text))


def main():
    parser = argparse.ArgumentParser(description="Markdown tables of the whole-process benchmarks")
    parser.add_argument("kind", choices=["peers", "scale"])
    parser.add_argument("csv")
    parser.add_argument("--note", action="append", default=[], help="a line above the tables")
    parser.add_argument("--into", help="the Markdown file to write the tables into")
    parser.add_argument("--marker", help="the name of the place in --into")
    args = parser.parse_args()
    if bool(args.into) != bool(args.marker):
        parser.error("--into and --marker go together")
    lines = (peers if args.kind == "peers" else scale)(args.csv, args.note)
    if args.into:
        splice(args.into, args.marker, lines)
    else:
        print("\n".join(lines))


if __name__ == "__main__":
    main()

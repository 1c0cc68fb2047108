#!/usr/bin/env python3
"""Draws the whole-process benchmarks as SVG, with nothing beyond Python's standard library.

usage: plot.py [--peers CSV] [--scale CSV] [--out DIR] [--note TEXT]

  --peers CSV  the CSV of bench/whole/peers.sh --csv: DIR/throughput.svg, MB/s per tool and
               operation (compress, expand, test), one panel per operation, one group of bars per
               data set, a logarithmic axis (the peers span two orders of magnitude)
  --scale CSV  the CSV of bench/whole/scale.sh --csv: DIR/scale.svg, seconds against the number of
               members, one panel per operation, one line per tool, both axes logarithmic
  --out DIR    where the SVG files go (default: the current directory)
  --note TEXT  a line under each title (the machine, the date)
"""
import argparse
import csv
import math
import os
import sys
from xml.sax.saxutils import escape

# One colour per tool in both plots, so that a tool is found at a glance.
COLOURS = {
    "arq -j 1": "#1f5fbf",
    "arq -j N": "#7fa8e8",
    "arq": "#1f5fbf",
    "gzip": "#d95f02",
    "libdeflate-gzip": "#e6ab02",
    "zstd": "#a6761d",
    "jlha": "#66a61e",
    "7-Zip": "#1b9e77",
    "lhasa": "#7570b3",
    "zip": "#e7298a",
    "bsdtar": "#666666",
}
SPARE = ["#17becf", "#bcbd22", "#8c564b", "#9467bd"]
NAMES = {
    "arq -j 1": "arq, one thread (-j 1)",
    "arq -j N": "arq, a thread per processor",
    "jlha": "jlha (LZH)",
    "7-Zip": "7-Zip (LZH)",
    "lhasa": "lhasa (LZH)",
    "zip": "zip / unzip",
    "bsdtar": "bsdtar (zip)",
}
OPERATIONS = {"compress": "compress (arq add)", "expand": "expand (arq extract)", "test": "test (arq test)"}
FONT = "font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\""


def ordered(values):
    seen = []
    for v in values:
        if v not in seen:
            seen.append(v)
    return seen


def tools_of(rows):
    """The tools in first-seen order, arq's rows first."""
    tools = ordered(r["tool"] for r in rows)
    return [t for t in tools if t.startswith("arq")] + [t for t in tools if not t.startswith("arq")]


def colour(tool, tools):
    if tool in COLOURS:
        return COLOURS[tool]
    return SPARE[[t for t in tools if t not in COLOURS].index(tool) % len(SPARE)]


def decades(values):
    """The powers of ten that bound the values, at least one decade apart."""
    low = math.floor(math.log10(min(values)))
    high = math.ceil(math.log10(max(values)))
    return low, max(high, low + 1)


def tick_label(exp, unit=""):
    v = 10.0 ** exp
    text = "%g" % v if v < 1 else "{:,}".format(int(round(v)))
    return text + unit


class Svg:
    def __init__(self, width, height):
        self.width, self.height = width, height
        self.parts = []

    def add(self, text):
        self.parts.append(text)

    def text(self, x, y, s, size=12, anchor="start", weight="normal", fill="#222", rotate=None):
        transform = ' transform="rotate(%g %.1f %.1f)"' % (rotate, x, y) if rotate is not None else ""
        self.add('<text x="%.1f" y="%.1f" font-size="%g" text-anchor="%s" font-weight="%s" fill="%s"%s>%s</text>'
                 % (x, y, size, anchor, weight, fill, transform, escape(s)))

    def line(self, x1, y1, x2, y2, stroke="#222", width=1, dash=None):
        d = ' stroke-dasharray="%s"' % dash if dash else ""
        self.add('<line x1="%.1f" y1="%.1f" x2="%.1f" y2="%.1f" stroke="%s" stroke-width="%g"%s/>'
                 % (x1, y1, x2, y2, stroke, width, d))

    def rect(self, x, y, w, h, fill, stroke="none"):
        self.add('<rect x="%.1f" y="%.1f" width="%.1f" height="%.1f" fill="%s" stroke="%s"/>'
                 % (x, y, w, h, fill, stroke))

    def write(self, path):
        with open(path, "w") as f:
            f.write('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" %s>\n'
                    % (self.width, self.height, self.width, self.height, FONT))
            f.write('<rect width="100%" height="100%" fill="white"/>\n')
            f.write("\n".join(self.parts))
            f.write("\n</svg>\n")


def legend(svg, tools, x, y, width):
    """Swatches in rows across the width; returns the y below them."""
    cx, cy = x, y
    for tool in tools:
        label = NAMES.get(tool, tool)
        w = 22 + 7.2 * len(label) + 18
        if cx + w > x + width and cx > x:
            cx, cy = x, cy + 20
        svg.rect(cx, cy - 10, 14, 14, colour(tool, tools))
        svg.text(cx + 20, cy + 1, label, size=12)
        cx += w
    return cy + 20


def log_axis(svg, left, top, width, height, low, high, unit, label):
    """Horizontal grid lines at each decade (and 2x, 5x lightly), labels on the left."""
    def y_of(v):
        return top + height - (math.log10(v) - low) / (high - low) * height
    for e in range(low, high + 1):
        y = y_of(10.0 ** e)
        svg.line(left, y, left + width, y, stroke="#bbb")
        svg.text(left - 6, y + 4, tick_label(e, unit), size=11, anchor="end")
        if e < high:
            for m in (2, 5):
                svg.line(left, y_of(m * 10.0 ** e), left + width, y_of(m * 10.0 ** e), stroke="#eee")
    svg.line(left, top, left, top + height)
    svg.line(left, top + height, left + width, top + height)
    svg.text(left - 52, top + height / 2, label, size=12, anchor="middle", rotate=-90)
    return y_of


def throughput(path, out, note):
    with open(path, newline="") as f:
        rows = [r for r in csv.DictReader(f) if r["operation"] in OPERATIONS and float(r["mbps"]) > 0]
    if not rows:
        sys.exit("plot.py: %s holds no throughput" % path)
    sets = ordered(r["data"] for r in rows)
    tools = tools_of(rows)
    ops = [op for op in OPERATIONS if any(r["operation"] == op for r in rows)]
    rate = {(r["operation"], r["data"], r["tool"]): float(r["mbps"]) for r in rows}
    low, high = decades(rate.values())

    width, left, right = 1000, 90, 20
    plot_w = width - left - right
    panel_h, gap = 230, 70
    svg = Svg(width, 0)
    svg.text(width / 2, 28, "Throughput per tool and operation (MB/s, whole process, median)", size=17,
             anchor="middle", weight="bold")
    y = 48
    if note:
        svg.text(width / 2, y, note, size=12, anchor="middle", fill="#555")
        y += 22
    y = legend(svg, tools, left, y + 6, plot_w) + 8
    for op in ops:
        top = y + 24
        svg.text(left, y + 12, OPERATIONS[op], size=14, weight="bold")
        y_of = log_axis(svg, left, top, plot_w, panel_h, low, high, "", "MB/s")
        present = [t for t in tools if any((op, s, t) in rate for s in sets)]
        group_w = plot_w / len(sets)
        bar_w = min(26.0, (group_w - 16) / max(1, len(present)))
        for i, s in enumerate(sets):
            gx = left + i * group_w + (group_w - bar_w * len(present)) / 2
            for j, t in enumerate(present):
                v = rate.get((op, s, t))
                if v is None:
                    continue
                bx, by = gx + j * bar_w, y_of(max(v, 10.0 ** low))
                svg.rect(bx + 1, by, bar_w - 2, top + panel_h - by, colour(t, tools))
                svg.text(bx + bar_w / 2 + 3, by - 4, "%.0f" % v if v >= 10 else "%.1f" % v, size=9,
                         rotate=-90)
            svg.text(left + (i + 0.5) * group_w, top + panel_h + 18, s, size=12, anchor="middle")
        y = top + panel_h + gap - 20
    svg.height = int(y + 10)
    target = os.path.join(out, "throughput.svg")
    svg.write(target)
    return target


def scale(path, out, note):
    with open(path, newline="") as f:
        rows = [r for r in csv.DictReader(f) if float(r["seconds"]) > 0]
    if not rows:
        sys.exit("plot.py: %s holds no measurement" % path)
    tools = tools_of(rows)
    ops = ordered(r["operation"] for r in rows)
    counts = sorted({int(r["count"]) for r in rows})
    seconds = {(r["operation"], int(r["count"]), r["tool"]): float(r["seconds"]) for r in rows}
    ylow, yhigh = decades(seconds.values())
    xlow, xhigh = decades(counts)
    titles = {"add1": "add one file to the archive", "delete": "delete half (A*.DAT)"}

    cols = min(3, len(ops))
    grid_rows = (len(ops) + cols - 1) // cols
    width, margin_l = 1000, 80
    cell_w = (width - margin_l) / cols
    plot_w, plot_h = cell_w - 70, 220
    svg = Svg(width, 0)
    svg.text(width / 2, 28, "Time against member count (seconds, whole process, median; log-log)", size=17,
             anchor="middle", weight="bold")
    y0 = 48
    if note:
        svg.text(width / 2, y0, note, size=12, anchor="middle", fill="#555")
        y0 += 22
    y0 = legend(svg, tools, margin_l, y0 + 6, width - margin_l - 20) + 10
    cell_h = plot_h + 80
    for k, op in enumerate(ops):
        left = margin_l + (k % cols) * cell_w
        top = y0 + (k // cols) * cell_h + 24
        svg.text(left, top - 10, titles.get(op, op), size=14, weight="bold")
        y_of = log_axis(svg, left, top, plot_w, plot_h, ylow, yhigh, " s", "seconds" if k % cols == 0 else "")

        def x_of(c):
            return left + (math.log10(c) - xlow) / (xhigh - xlow) * plot_w
        for e in range(xlow, xhigh + 1):
            x = x_of(10 ** e)
            svg.line(x, top, x, top + plot_h, stroke="#eee")
            svg.line(x, top + plot_h, x, top + plot_h + 4)
            svg.text(x, top + plot_h + 17, tick_label(e), size=11, anchor="middle")
        svg.text(left + plot_w / 2, top + plot_h + 34, "members", size=12, anchor="middle")
        for t in tools:
            points = [(x_of(c), y_of(seconds[(op, c, t)])) for c in counts if (op, c, t) in seconds]
            if not points:
                continue
            c = colour(t, tools)
            if len(points) > 1:
                # arq's two rows often coincide: the dashed one lets the other show through.
                dash = ' stroke-dasharray="6 4"' if t.endswith("-j N") else ""
                svg.add('<polyline fill="none" stroke="%s" stroke-width="2"%s points="%s"/>'
                        % (c, dash, " ".join("%.1f,%.1f" % p for p in points)))
            for px, py in points:
                svg.add('<circle cx="%.1f" cy="%.1f" r="3.5" fill="%s"/>' % (px, py, c))
    svg.height = int(y0 + grid_rows * cell_h + 10)
    target = os.path.join(out, "scale.svg")
    svg.write(target)
    return target


def main():
    parser = argparse.ArgumentParser(description="SVG plots of the whole-process benchmarks")
    parser.add_argument("--peers", help="CSV of bench/whole/peers.sh --csv")
    parser.add_argument("--scale", help="CSV of bench/whole/scale.sh --csv")
    parser.add_argument("--out", default=".", help="directory for throughput.svg and scale.svg")
    parser.add_argument("--note", default="", help="a line under each title")
    args = parser.parse_args()
    if not args.peers and not args.scale:
        parser.error("nothing to draw: give --peers, --scale or both")
    os.makedirs(args.out, exist_ok=True)
    if args.peers:
        print(throughput(args.peers, args.out, args.note))
    if args.scale:
        print(scale(args.scale, args.out, args.note))


if __name__ == "__main__":
    main()

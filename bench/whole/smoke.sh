#!/usr/bin/env bash
# Runs every whole-process benchmark once on small inputs, so that the scripts keep working: a
# broken script or a wrong output fails, a figure never does (nothing here is judged by speed).
# Usage: bash bench/whole/smoke.sh   (BUILD_DIR as in common.sh: an optimised build, not a
# sanitizer one)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export SIZE=1048576 SMALL_SIZE=262144 RUNS=1 WARMUP=0 PIECE=262144
tmp=$(mktemp -d "${TMPDIR:-/tmp}/stub16-bench-smoke.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
run() {
  local name=$1
  shift
  local start=$SECONDS
  "$@" >"$tmp/$name.log" 2>&1 || { cat "$tmp/$name.log"; echo "error: $name failed" >&2; exit 1; }
  echo "$name: ok ($((SECONDS - start)) s)"
}
run peers.sh bash "$root/bench/whole/peers.sh" --csv "$tmp/peers.csv" --md "$tmp/peers.md"
run scale.sh bash "$root/bench/whole/scale.sh" --quick --csv "$tmp/scale.csv"
run add.sh bash "$root/bench/whole/add.sh"
run extract.sh bash "$root/bench/whole/extract.sh"
if [ -f "$root/bench/whole/jobs.sh" ]; then
  run jobs.sh env JOBS=2 PIECE=32768 bash "$root/bench/whole/jobs.sh"
fi
run plot.py python3 "$root/bench/plot.py" --peers "$tmp/peers.csv" --scale "$tmp/scale.csv" --out "$tmp"
run tables.py python3 "$root/bench/whole/tables.py" scale "$tmp/scale.csv"
# The plots must be well-formed SVG with a bar or a point for every measurement drawn.
python3 - "$tmp" <<'PY'
import csv, sys, xml.etree.ElementTree as ET
d = sys.argv[1]
ns = "{http://www.w3.org/2000/svg}"
bars = len([r for r in csv.DictReader(open(d + "/peers.csv")) if r["operation"] != "list"])
points = len(list(csv.DictReader(open(d + "/scale.csv"))))
drawn_bars = len(ET.parse(d + "/throughput.svg").findall(".//%srect" % ns))
drawn_points = len(ET.parse(d + "/scale.svg").findall(".//%scircle" % ns))
if drawn_bars < bars or drawn_points != points:
    sys.exit("plot.py drew %d bars for %d figures, %d points for %d" % (drawn_bars, bars, drawn_points, points))
PY
echo "plots: well-formed"

#!/usr/bin/env bash
# Measures everything docs/performance.md shows and writes it there: peers.sh (every operation
# beside the peer tools) and scale.sh (time against member count), their CSV files and the two
# plots under docs/performance/, and the tables into docs/performance.md between its markers.
# Run it on a quiet machine: the figures are wall times.
#
# Usage: bash bench/whole/performance.sh [--peers-only | --scale-only | --tables-only]
#   --tables-only  redraw the tables and plots from the CSV files already there (measures nothing)
# Settings (environment): BUILD_DIR (default: build-perf/ of the checkout, configured as a
# Release build with the benchmarks when new), RUNS (default 5, both scripts), COUNTS (member
# counts of scale.sh, default "1000 10000 100000"), ARQ (another arq to measure) and ARQ_LABEL
# (what the notes call it), and the settings of common.sh and peers.sh.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-perf}
export RUNS=${RUNS:-5}
docs=$root/docs/performance.md
out=$root/docs/performance
peers=1 scale=1
case ${1:-} in
  "") ;;
  --peers-only) scale=0 ;;
  --scale-only) peers=0 ;;
  --tables-only) peers=0 scale=0 ;;
  -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
  *) echo "error: unknown argument: $1 (see --help)" >&2; exit 2 ;;
esac

if ((peers || scale)) && [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DSTUB16_BENCH=ON >/dev/null
fi
if ((peers || scale)) && ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release' "$BUILD_DIR/CMakeCache.txt"; then
  echo "warning: $BUILD_DIR is not a Release build; the figures are not those of an installed arq" >&2
fi
mkdir -p "$out"
machine="$(nproc) processors ($(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)), $(date -u +%Y-%m-%d)"
if [ -n "${ARQ_LABEL:-}" ]; then
  machine+=", $ARQ_LABEL"
elif [ -n "${ARQ:-}" ]; then
  machine+=", arq: $ARQ"
else
  machine+=", arq of $(git -C "$root" log -1 --format=%h 2>/dev/null || echo "an unknown commit")"
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no 2>/dev/null)" ] || machine+=" with changes"
fi
if ((peers)); then
  bash "$root/bench/whole/peers.sh" --csv "$out/peers.csv.new"
  mv "$out/peers.csv.new" "$out/peers.csv"
  echo "$machine, median of $RUNS runs after ${WARMUP:-1} warm-up" >"$out/peers.machine"
fi
if ((scale)); then
  # shellcheck disable=SC2086
  bash "$root/bench/whole/scale.sh" --csv "$out/scale.csv.new" ${COUNTS:-1000 10000 100000}
  mv "$out/scale.csv.new" "$out/scale.csv"
  echo "$machine, median of $RUNS runs" >"$out/scale.machine"
fi

plots=()
for kind in peers scale; do
  if [ ! -f "$out/$kind.csv" ]; then
    echo "warning: no $out/$kind.csv yet: its table and plot stay as they are" >&2
    continue
  fi
  python3 "$root/bench/whole/tables.py" "$kind" "$out/$kind.csv" --note "Measured on $(cat "$out/$kind.machine")." \
    --into "$docs" --marker "$kind"
  plots+=("--$kind" "$out/$kind.csv")
done
((${#plots[@]})) || exit 1
python3 "$root/bench/plot.py" "${plots[@]}" --out "$out" --note "$(cat "$out/peers.machine" 2>/dev/null || true)"
echo "written: $docs and what is in $out"

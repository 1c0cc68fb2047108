#!/usr/bin/env bash
# Whole-process compression throughput and ratio of `arq add` beside gzip -6, libdeflate-gzip -6
# and jlha (LZH, default method) on the same corpus.
# Usage: bash bench/whole/add.sh   (settings: see common.sh; details: bench/README.md)
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_peer_tools
ensure_build
make_work_dir
make_corpus
set_one_job

have_add=1
if ! arq_has_add; then
  have_add=0
  echo "arq add is not available yet ($arq has no add command): the arq rows are skipped,"
  echo "the peer tools are measured alone."
  echo
fi

echo "Whole-process compression, median of $runs runs after $warmup warm-up."
echo "MB/s = 10^6 input bytes per second of wall time; size = output as % of the input;"
echo "peak RSS = the highest of the runs. Each run writes a new output file. arq add: ${one_job[*]:-one thread}."
echo

declare -A mbps rss
floor=0
# row FILE TOOL OUTPUT [proc_bench options] -- COMMAND...: OUTPUT is the file the tool leaves.
row() {
  local file=$1 tool=$2 output=$3
  shift 3
  measure "$size" "$@"
  mbps[$file|$tool]=$(kv mbps_median)
  rss[$file|$tool]=$(kv rss_max_kib)
  floor=$(kv floor_kib)
  local percent
  percent=$(awk -v o="$(stat -c %s "$output")" -v i="$size" 'BEGIN { printf "%.1f", 100 * o / i }')
  printf '%-13s %-18s %9.1f %9s %8s %12s\n' "$file" "$tool" "$(kv mbps_median)" "$(ms "$(kv wall_median)")" \
    "$percent" "$(mib "$(kv rss_max_kib)")"
}

# An archive arq made must give the file back, or its speed means nothing.
verify_arq() {
  local archive=$1 original=$2
  "$arq" test "$archive" -q || die "arq test fails on the archive arq add made of $(basename "$original")"
  "$arq" extract "$archive" -d "$work/check" --overwrite -q || die "arq extract fails on $archive"
  verify_output "$work/check" "$original" "arq add + extract"
  rm -rf "$work/check"
}

printf '%-13s %-18s %9s %9s %8s %12s\n' file tool MB/s "wall ms" "size %" "peak RSS MiB"
out=$work/out
for f in "${corpus_files[@]}"; do
  if ((have_add)); then
    row "$f" "arq add" "$out/$f.arq" --fresh "$out" --cwd "$work/corpus" -- "$arq" add "${one_job[@]}" "$out/$f.arq" "$f"
    verify_arq "$out/$f.arq" "$work/corpus/$f"
  fi
  row "$f" "gzip -6" "$out/$f.gz" --fresh "$out" --stdout "$out/$f.gz" -- gzip -6 -c "$work/corpus/$f"
  row "$f" "libdeflate-gzip -6" "$out/$f.gz" --fresh "$out" --stdout "$out/$f.gz" -- \
    libdeflate-gzip -6 -c "$work/corpus/$f"
  row "$f" "jlha a (LZH)" "$out/$f.lzh" --fresh "$out" --cwd "$work/corpus" -- jlha a "$out/$f.lzh" "$f"
done
echo

if ((!have_add)); then
  echo "No ratios: arq add is not available yet."
  exit 0
fi

echo "Ratios of median MB/s"
printf '%-13s %-20s %-16s %-28s\n' file "arq add / gzip -6" "(>= 1.5x)" "arq add / libdeflate-gzip -6"
for f in "${corpus_files[@]}"; do
  r1=$(ratio "${mbps[$f|arq add]}" "${mbps[$f|gzip -6]}")
  r2=$(ratio "${mbps[$f|arq add]}" "${mbps[$f|libdeflate-gzip -6]}")
  target=$(verdict "$r1" ge 1.5)
  [ "$f" = random.bin ] && target="(no target)"
  printf '%-13s %-20s %-16s %-28s\n' "$f" "${r1}x" "$target" "${r2}x"
done
echo

echo "Peak RSS of arq add by file size (target <= $(mib $memory_target_kib) MiB at both sizes)"
printf '%-13s %12s %12s %8s\n' file "$((small_size / 1024)) KiB" "$((size / 1024)) KiB" target
for f in "${corpus_files[@]}"; do
  measure "$small_size" --fresh "$out" --cwd "$work/small" -- "$arq" add "${one_job[@]}" "$out/$f.arq" "$f"
  small_rss=$(kv rss_max_kib)
  large_rss=${rss[$f|arq add]}
  worst=$((small_rss > large_rss ? small_rss : large_rss))
  printf '%-13s %12s %12s %8s\n' "$f" "$(mib "$small_rss")" "$(mib "$large_rss")" \
    "$(verdict "$worst" le $memory_target_kib)"
done
measure 0 -- "$arq" --help
echo "(arq start-up alone, arq --help: $(mib "$(kv rss_max_kib)") MiB;" \
  "figures cannot read below the runner's own $(mib "$floor") MiB)"

#!/usr/bin/env bash
# Whole-process extraction and test throughput of arq beside gzip, libdeflate-gzip, lhasa and
# 7-Zip (LZH) on the same corpus, each tool reading the data in its own format.
# Usage: bash bench/whole/extract.sh   (settings: see common.sh; details: bench/README.md)
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

ensure_peer_tools
ensure_build
make_work_dir
make_corpus
mkdir -p "$work/arch" "$work/small-arch"
set_one_job

# make_arq_archive SOURCE_DIR FILE ARCHIVE: compressed by arq add when it exists, else stored.
make_arq_archive() {
  if arq_has_add; then
    (cd "$1" && "$arq" add "$3" "$2" >/dev/null) || die "arq add failed on $2"
  else
    "$bin/make_stored" "$3" "$1/$2" || die "make_stored failed on $2"
  fi
}

# The methods of an archive's members, as arq list names them.
archive_methods() {
  "$arq" list "$1" --json | sed -n 's/.*"method": "\([a-z]*\)".*/\1/p' | sort -u | paste -sd, -
}

for f in "${corpus_files[@]}"; do
  make_arq_archive "$work/corpus" "$f" "$work/arch/$f.arq"
  make_arq_archive "$work/small" "$f" "$work/small-arch/$f.arq"
  gzip -6 -c "$work/corpus/$f" >"$work/arch/$f.gz"
  (cd "$work/corpus" && jlha a "$work/arch/$f.lzh" "$f" >/dev/null) || die "jlha failed on $f"
done

if arq_has_add; then
  made_by="arq add"
else
  made_by="make_stored, because this arq has no add command yet"
fi
echo "Whole-process extraction and test, median of $runs runs after $warmup warm-up."
echo "MB/s = 10^6 output bytes per second of wall time; peak RSS = the highest of the runs."
echo "arq extract and arq test: ${one_job[*]:-one thread}."
echo ".arq made by $made_by; .gz made by gzip -6; .lzh made by jlha (default method)."
echo

printf '%-13s %12s %12s %-11s %12s %12s\n' file original .arq "arq method" .gz .lzh
for f in "${corpus_files[@]}"; do
  printf '%-13s %12s %12s %-11s %12s %12s\n' "$f" "$(stat -c %s "$work/corpus/$f")" \
    "$(stat -c %s "$work/arch/$f.arq")" "$(archive_methods "$work/arch/$f.arq")" \
    "$(stat -c %s "$work/arch/$f.gz")" "$(stat -c %s "$work/arch/$f.lzh")"
done
echo

declare -A mbps rss
floor=0
# row FILE TOOL [proc_bench options] -- COMMAND...
row() {
  local file=$1 tool=$2
  shift 2
  measure "$size" "$@"
  mbps[$file|$tool]=$(kv mbps_median)
  rss[$file|$tool]=$(kv rss_max_kib)
  floor=$(kv floor_kib)
  printf '%-13s %-20s %9.1f %9s %12s\n' "$file" "$tool" "$(kv mbps_median)" "$(ms "$(kv wall_median)")" \
    "$(mib "$(kv rss_max_kib)")"
}

printf '%-13s %-20s %9s %9s %12s\n' file tool MB/s "wall ms" "peak RSS MiB"
out=$work/out
for f in "${corpus_files[@]}"; do
  A=$work/arch/$f.arq G=$work/arch/$f.gz L=$work/arch/$f.lzh orig=$work/corpus/$f
  row "$f" "arq extract" --fresh "$out" -- "$arq" extract "${one_job[@]}" "$A" -d "$out" --overwrite -q
  verify_output "$out" "$orig" "arq extract"
  row "$f" "arq test" -- "$arq" test "${one_job[@]}" "$A" -q
  row "$f" "gzip -d" --fresh "$out" --stdout "$out/$f" -- gzip -dc "$G"
  verify_output "$out" "$orig" "gzip -d"
  row "$f" "gzip -t" -- gzip -t "$G"
  row "$f" "libdeflate-gzip -d" --fresh "$out" --stdout "$out/$f" -- libdeflate-gzip -dc "$G"
  verify_output "$out" "$orig" "libdeflate-gzip -d"
  row "$f" "libdeflate-gzip -t" -- libdeflate-gzip -t "$G"
  row "$f" "lhasa x (LZH)" --fresh "$out" --cwd "$out" -- lhasa xqf "$L"
  verify_output "$out" "$orig" "lhasa x"
  row "$f" "lhasa t (LZH)" -- lhasa tq "$L"
  row "$f" "7z x (LZH)" --fresh "$out" -- "$sevenzip" x -y -bso0 -bsp0 "-o$out" "$L"
  verify_output "$out" "$orig" "7z x"
  row "$f" "7z t (LZH)" -- "$sevenzip" t -bso0 -bsp0 "$L"
done
echo

echo "Ratios of median MB/s"
for f in "${corpus_files[@]}"; do
  if [ "$(archive_methods "$work/arch/$f.arq")" = stored ]; then
    echo "(the $f archive holds a stored member: its ratios measure arq's copy path, not the decoder)"
  fi
done
printf '%-13s %-24s %-8s %-26s %-8s\n' file "arq extract / 7z x LZH" "(>= 2x)" "arq test / libdeflate -d" "(>= 0.6x)"
for f in "${corpus_files[@]}"; do
  r1=$(ratio "${mbps[$f|arq extract]}" "${mbps[$f|7z x (LZH)]}")
  r2=$(ratio "${mbps[$f|arq test]}" "${mbps[$f|libdeflate-gzip -d]}")
  printf '%-13s %-24s %-8s %-26s %-8s\n' "$f" "${r1}x" "$(verdict "$r1" ge 2)" "${r2}x" "$(verdict "$r2" ge 0.6)"
done
echo

echo "Peak RSS of arq by member size (target <= $(mib $memory_target_kib) MiB at both sizes)"
printf '%-13s %-8s %12s %12s %8s\n' file op "$((small_size / 1024)) KiB" "$((size / 1024)) KiB" target
for f in "${corpus_files[@]}"; do
  for op in extract test; do
    if [ "$op" = extract ]; then
      measure "$small_size" --fresh "$out" -- "$arq" extract "${one_job[@]}" "$work/small-arch/$f.arq" -d "$out" --overwrite -q
    else
      measure "$small_size" -- "$arq" test "${one_job[@]}" "$work/small-arch/$f.arq" -q
    fi
    small_rss=$(kv rss_max_kib)
    large_rss=${rss[$f|arq $op]}
    worst=$((small_rss > large_rss ? small_rss : large_rss))
    printf '%-13s %-8s %12s %12s %8s\n' "$f" "$op" "$(mib "$small_rss")" "$(mib "$large_rss")" \
      "$(verdict "$worst" le $memory_target_kib)"
  done
done
measure 0 -- "$arq" --help
echo "(arq start-up alone, arq --help: $(mib "$(kv rss_max_kib)") MiB;" \
  "figures cannot read below the runner's own $(mib "$floor") MiB)"

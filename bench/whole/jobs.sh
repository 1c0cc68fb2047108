#!/usr/bin/env bash
# Whole-process speed-up of arq's jobs: add, extract and test of 48 members of about 400 KiB
# (half pieces of the manual-page text, half of the program bytes, from the bench corpus) with -j 1
# against -j N, N from JOBS (default: 2 4 8). `add` names the files by one wildcard, `add-list`
# by a list of names, one per file, as a shell's *.txt gives them. The archives -j N writes must
# be byte for byte the one -j 1 writes, and every run's output must give the files back.
# Usage: bash bench/whole/jobs.sh   (settings: JOBS, PIECE (bytes per member, default 409600),
# MEMBERS (an even count, default 48), and those of common.sh; details: bench/README.md)
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

jobs_list=(${JOBS:-2 4 8})
piece=${PIECE:-409600}
members=${MEMBERS:-48}
[ $((members % 2)) -eq 0 ] && [ "$members" -gt 0 ] || die "MEMBERS must be an even count"

ensure_build
arq_has_jobs || die "$arq takes no -j"
make_work_dir
# The corpus files must hold 24 pieces each.
size=$((piece * members / 2))
make_corpus

tree=$work/tree
mkdir -p "$tree"
for i in $(seq 0 $((members / 2 - 1))); do
  dd if="$work/corpus/manpages.txt" of="$tree/man$i.txt" bs="$piece" skip="$i" count=1 status=none
  dd if="$work/corpus/binaries.bin" of="$tree/prog$i.bin" bs="$piece" skip="$i" count=1 status=none
done
names=()
for f in "$tree"/*; do names+=("$(basename "$f")"); done
bytes=$((piece * members))

echo "Whole-process, $members members of $piece bytes (manual pages and programs), median of $runs"
echo "runs after $warmup warm-up; speed-up = wall time of -j 1 / wall time of -j N. $(nproc) processors."
echo

printf '%-9s %5s %9s %9s %9s %12s\n' command jobs MB/s "wall ms" speed-up "peak RSS MiB"
declare -A wall
# row COMMAND JOBS [proc_bench options] -- COMMAND...
row() {
  local command=$1 jobs=$2
  shift 2
  measure "$bytes" "$@"
  wall[$command|$jobs]=$(kv wall_median)
  printf '%-9s %5s %9.1f %9s %9s %12s\n' "$command" "$jobs" "$(kv mbps_median)" "$(ms "$(kv wall_median)")" \
    "$(ratio "${wall[$command|1]}" "$(kv wall_median)")" "$(mib "$(kv rss_max_kib)")"
}

out=$work/out
for jobs in 1 "${jobs_list[@]}"; do
  row add "$jobs" --fresh "$out" --cwd "$tree" -- "$arq" add -j "$jobs" "$out/all.arq" '*'
  cp "$out/all.arq" "$work/j$jobs.arq"
  cmp -s "$work/j1.arq" "$work/j$jobs.arq" || die "arq add -j $jobs wrote another archive than -j 1"
done
for jobs in 1 "${jobs_list[@]}"; do
  row add-list "$jobs" --fresh "$out" --cwd "$tree" -- "$arq" add -j "$jobs" "$out/all.arq" "${names[@]}"
  # The same members in the same order: the archive of the wildcard.
  cmp -s "$work/j1.arq" "$out/all.arq" || die "arq add -j $jobs of a list wrote another archive than of '*'"
done

# Extract and test read the archive -j 1 wrote.
archive=$work/j1.arq
for jobs in 1 "${jobs_list[@]}"; do
  row extract "$jobs" --fresh "$out" -- "$arq" extract -j "$jobs" "$archive" -d "$out" -q
  verify_files "$out" "$tree" "arq extract -j $jobs" "${names[@]}"
done
for jobs in 1 "${jobs_list[@]}"; do
  row test "$jobs" -- "$arq" test -j "$jobs" "$archive" -q
done

echo
echo "Targets on 8 cores: add -j 8 at least 4x -j 1 (of a wildcard and of a list), extract -j 8 at least 3x."
for pair in add:4 add-list:4 extract:3; do
  command=${pair%%:*}
  target=${pair#*:}
  if [ -n "${wall[$command|8]:-}" ]; then
    speedup=$(ratio "${wall[$command|1]}" "${wall[$command|8]}")
    echo "$command -j 8: ${speedup}x ($(verdict "$speedup" ge "$target"))"
  fi
done

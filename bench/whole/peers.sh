#!/usr/bin/env bash
# Every operation of arq beside its peers on the same data, in one run: compress (arq add), expand
# (arq extract), test and list, whole process, on the four corpus files (make_corpus) and on a set
# of members cut from them. Peers: gzip -6, libdeflate-gzip -6, zstd -3, jlha (LZH, the writer of
# the .lzh that 7-Zip and lhasa read), zip/unzip and bsdtar (zip format). Every tool's output is
# checked once against the original: what a tool writes is expanded again and compared, what it
# expands is compared, a test must succeed and a listing must name every member.
#
# Usage: bash bench/whole/peers.sh [--csv FILE] [--md FILE]
#   --csv FILE  every measurement, one a line:
#               data,operation,tool,command,input_bytes,seconds,mbps,peak_rss_kib,output_bytes
#               (operation: compress, expand, test, list; seconds and mbps: medians; output_bytes:
#               what compress wrote, else the size of the archive read)
#   --md FILE   the Markdown tables (also printed at the end)
# Settings (environment): as common.sh (BUILD_DIR, ARQ, RUNS, WARMUP, SIZE), and PIECE (bytes
# of each member of the member set, default 409600). arq is measured on one thread (-j 1) and
# at its default (a thread per processor) where it takes -j, else once.
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

csv=""
md=""
while (($#)); do
  case $1 in
    --csv) [ $# -ge 2 ] || die "--csv needs a file"; csv=$2; shift ;;
    --md) [ $# -ge 2 ] || die "--md needs a file"; md=$2; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) die "unknown argument: $1 (see --help)" ;;
  esac
  shift
done
piece=${PIECE:-409600}
[[ $piece =~ ^[1-9][0-9]*$ ]] || die "PIECE is not a byte count: $piece"

ensure_peer_tools
ensure_build
arq_has_add || die "$arq has no add command"
make_work_dir
make_corpus
set_one_job

# The member set: each corpus file cut into pieces of PIECE bytes (t000.txt, m000.txt, b000.bin,
# r000.bin, ...), every piece a member: the case where arq spreads members over threads.
mkdir -p "$work/pieces" "$work/arch" "$work/out" "$work/check"
for f in "${corpus_files[@]}"; do
  split -b "$piece" -d -a 3 --additional-suffix=".${f##*.}" "$work/corpus/$f" "$work/pieces/${f:0:1}"
done
mapfile -t piece_names < <(cd "$work/pieces" && ls)
piece_bytes=$(cat "$work/pieces"/* | wc -c)
sets=("${corpus_files[@]}" members)

# use_set SET: src (the directory), names (the files, relative to src) and bytes of a data set.
use_set() {
  if [ "$1" = members ]; then
    src=$work/pieces names=("${piece_names[@]}") bytes=$piece_bytes
  else
    src=$work/corpus names=("$1") bytes=$(stat -c %s "$work/corpus/$1")
  fi
}

# arq's rows: "label|options".
if ((${#one_job[@]})); then
  arq_rows=("arq -j 1|-j 1" "arq -j N|")
else
  arq_rows=("arq|")
fi

tmp_csv=$work/peers.csv
echo "data,operation,tool,command,input_bytes,seconds,mbps,peak_rss_kib,output_bytes" >"$tmp_csv"
out=$work/out
check=$work/check

# record SET OP TOOL COMMAND OUTPUT_BYTES: one CSV line and one line of progress for the last
# measurement.
record() {
  local set=$1 op=$2 tool=$3 command=$4 output_bytes=$5
  echo "$set,$op,$tool,$command,$bytes,$(kv wall_median),$(kv mbps_median),$(kv rss_max_kib),$output_bytes" >>"$tmp_csv"
  printf '%-13s %-9s %-24s %9.1f MB/s %9s ms %7s MiB\n' "$set" "$op" "$command" "$(kv mbps_median)" \
    "$(ms "$(kv wall_median)")" "$(mib "$(kv rss_max_kib)")"
}

# expand_check WHAT -- COMMAND...: runs COMMAND (which expands into $check) and compares.
expand_check() {
  local what=$1
  shift 2
  rm -rf "$check" && mkdir -p "$check"
  "$@" >/dev/null || die "$what: cannot expand its output again"
  verify_files "$check" "$src" "$what" "${names[@]}"
}

# listing_check WHAT: the last listing ($out/list.txt) names every member.
listing_check() {
  local name
  for name in "${names[@]}"; do
    grep -qiF -- "$name" "$out/list.txt" || die "$1 does not list $name"
  done
}

echo "Every operation beside its peers, whole process, median of $runs runs after $warmup warm-up."
echo "MB/s = 10^6 bytes of the original per second of wall time; peak RSS = the highest of the runs."
echo "members = the corpus files cut into ${#piece_names[@]} members of $piece bytes."
echo

for set in "${sets[@]}"; do
  use_set "$set"
  single=1
  [ "$set" = members ] && single=0
  A=$work/arch/$set.arq G=$work/arch/$set.gz Z=$work/arch/$set.zst L=$work/arch/$set.lzh P=$work/arch/$set.zip

  # compress: each output is kept (the one-thread arq's, gzip's, zstd's, jlha's, zip's) for the
  # other operations.
  for row in "${arq_rows[@]}"; do
    tool=${row%%|*} opts=()
    read -ra opts <<<"${row#*|}"
    measure "$bytes" --fresh "$out" --cwd "$src" -- "$arq" add -q "${opts[@]}" "$out/a.arq" "${names[@]}"
    record "$set" compress "$tool" "${tool/arq/arq add}" "$(stat -c %s "$out/a.arq")"
    if [ ! -e "$A" ]; then
      expand_check "$tool add" -- "$arq" extract -q "$out/a.arq" -d "$check"
      cp "$out/a.arq" "$A"
    else
      # The archive is the same for every count of threads.
      cmp -s "$out/a.arq" "$A" || die "$tool add wrote another archive than ${arq_rows[0]%%|*} add"
    fi
  done
  if ((single)); then
    measure "$bytes" --fresh "$out" --cwd "$src" --stdout "$out/a.gz" -- gzip -6 -c "$set"
    record "$set" compress gzip "gzip -6" "$(stat -c %s "$out/a.gz")"
    gzip -dc "$out/a.gz" >"$out/back" && cmp -s "$out/back" "$src/$set" || die "gzip -6 did not reproduce $set"
    cp "$out/a.gz" "$G"
    measure "$bytes" --fresh "$out" --cwd "$src" --stdout "$out/a.gz" -- libdeflate-gzip -6 -c "$set"
    record "$set" compress libdeflate-gzip "libdeflate-gzip -6" "$(stat -c %s "$out/a.gz")"
    gzip -dc "$out/a.gz" >"$out/back" && cmp -s "$out/back" "$src/$set" ||
      die "libdeflate-gzip -6 did not reproduce $set"
    measure "$bytes" --fresh "$out" --cwd "$src" --stdout "$out/a.zst" -- zstd -3 -q -c "$set"
    record "$set" compress zstd "zstd -3" "$(stat -c %s "$out/a.zst")"
    zstd -dqc "$out/a.zst" >"$out/back" && cmp -s "$out/back" "$src/$set" || die "zstd -3 did not reproduce $set"
    cp "$out/a.zst" "$Z"
  fi
  measure "$bytes" --fresh "$out" --cwd "$src" -- jlha a "$out/a.lzh" "${names[@]}"
  record "$set" compress jlha "jlha a (LZH)" "$(stat -c %s "$out/a.lzh")"
  expand_check "jlha a" -- lhasa xqfw="$check" "$out/a.lzh"
  cp "$out/a.lzh" "$L"
  measure "$bytes" --fresh "$out" --cwd "$src" -- zip -q -6 "$out/a.zip" "${names[@]}"
  record "$set" compress zip "zip -6" "$(stat -c %s "$out/a.zip")"
  expand_check "zip" -- unzip -q "$out/a.zip" -d "$check"
  cp "$out/a.zip" "$P"
  measure "$bytes" --fresh "$out" --cwd "$src" -- bsdtar -c --format zip -f "$out/a.zip" "${names[@]}"
  record "$set" compress bsdtar "bsdtar -c (zip)" "$(stat -c %s "$out/a.zip")"
  expand_check "bsdtar -c" -- unzip -q "$out/a.zip" -d "$check"

  # expand: into a fresh directory each run; the last run's files are compared.
  for row in "${arq_rows[@]}"; do
    tool=${row%%|*} opts=()
    read -ra opts <<<"${row#*|}"
    measure "$bytes" --fresh "$out" -- "$arq" extract -q "${opts[@]}" "$A" -d "$out"
    record "$set" expand "$tool" "${tool/arq/arq extract}" "$(stat -c %s "$A")"
    verify_files "$out" "$src" "$tool extract" "${names[@]}"
  done
  if ((single)); then
    measure "$bytes" --fresh "$out" --stdout "$out/$set" -- gzip -dc "$G"
    record "$set" expand gzip "gzip -d" "$(stat -c %s "$G")"
    verify_files "$out" "$src" "gzip -d" "${names[@]}"
    measure "$bytes" --fresh "$out" --stdout "$out/$set" -- libdeflate-gzip -dc "$G"
    record "$set" expand libdeflate-gzip "libdeflate-gzip -d" "$(stat -c %s "$G")"
    verify_files "$out" "$src" "libdeflate-gzip -d" "${names[@]}"
    measure "$bytes" --fresh "$out" --stdout "$out/$set" -- zstd -dqc "$Z"
    record "$set" expand zstd "zstd -d" "$(stat -c %s "$Z")"
    verify_files "$out" "$src" "zstd -d" "${names[@]}"
  fi
  measure "$bytes" --fresh "$out" -- "$sevenzip" x -y -bso0 -bsp0 "-o$out" "$L"
  record "$set" expand 7-Zip "7z x (LZH)" "$(stat -c %s "$L")"
  verify_files "$out" "$src" "7z x" "${names[@]}"
  measure "$bytes" --fresh "$out" --cwd "$out" -- lhasa xqf "$L"
  record "$set" expand lhasa "lhasa x (LZH)" "$(stat -c %s "$L")"
  verify_files "$out" "$src" "lhasa x" "${names[@]}"
  measure "$bytes" --fresh "$out" -- unzip -q "$P" -d "$out"
  record "$set" expand zip "unzip" "$(stat -c %s "$P")"
  verify_files "$out" "$src" "unzip" "${names[@]}"
  measure "$bytes" --fresh "$out" -- bsdtar -xf "$P" -C "$out"
  record "$set" expand bsdtar "bsdtar -x (zip)" "$(stat -c %s "$P")"
  verify_files "$out" "$src" "bsdtar -x" "${names[@]}"

  # test: each tool checks its own format; a failure stops the measurement.
  for row in "${arq_rows[@]}"; do
    tool=${row%%|*} opts=()
    read -ra opts <<<"${row#*|}"
    measure "$bytes" -- "$arq" test -q "${opts[@]}" "$A"
    record "$set" test "$tool" "${tool/arq/arq test}" "$(stat -c %s "$A")"
  done
  if ((single)); then
    measure "$bytes" -- gzip -t "$G"
    record "$set" test gzip "gzip -t" "$(stat -c %s "$G")"
    measure "$bytes" -- libdeflate-gzip -t "$G"
    record "$set" test libdeflate-gzip "libdeflate-gzip -t" "$(stat -c %s "$G")"
    measure "$bytes" -- zstd -tq "$Z"
    record "$set" test zstd "zstd -t" "$(stat -c %s "$Z")"
  fi
  measure "$bytes" -- "$sevenzip" t -bso0 -bsp0 "$L"
  record "$set" test 7-Zip "7z t (LZH)" "$(stat -c %s "$L")"
  measure "$bytes" -- lhasa tq "$L"
  record "$set" test lhasa "lhasa t (LZH)" "$(stat -c %s "$L")"
  measure "$bytes" -- unzip -tq "$P"
  record "$set" test zip "unzip -t" "$(stat -c %s "$P")"
  # bsdtar has no test of its own: expanding to standard output (thrown away) is the nearest.
  measure "$bytes" -- bsdtar -xOf "$P"
  record "$set" test bsdtar "bsdtar -xO (zip)" "$(stat -c %s "$P")"

  # list: the listing goes to a file, which must name every member.
  rm -rf "$out" && mkdir -p "$out"
  measure "$bytes" --stdout "$out/list.txt" -- "$arq" list "$A"
  record "$set" list "${arq_rows[0]%%|*}" "arq list" "$(stat -c %s "$A")"
  listing_check "arq list"
  if ((single)); then
    measure "$bytes" --stdout "$out/list.txt" -- gzip -l "$G"
    record "$set" list gzip "gzip -l" "$(stat -c %s "$G")"
    listing_check "gzip -l"
    measure "$bytes" --stdout "$out/list.txt" -- zstd -l "$Z"
    record "$set" list zstd "zstd -l" "$(stat -c %s "$Z")"
    listing_check "zstd -l"
  fi
  measure "$bytes" --stdout "$out/list.txt" -- "$sevenzip" l "$L"
  record "$set" list 7-Zip "7z l (LZH)" "$(stat -c %s "$L")"
  listing_check "7z l"
  measure "$bytes" --stdout "$out/list.txt" -- lhasa l "$L"
  record "$set" list lhasa "lhasa l (LZH)" "$(stat -c %s "$L")"
  listing_check "lhasa l"
  measure "$bytes" --stdout "$out/list.txt" -- unzip -l "$P"
  record "$set" list zip "unzip -l" "$(stat -c %s "$P")"
  listing_check "unzip -l"
  measure "$bytes" --stdout "$out/list.txt" -- bsdtar -tf "$P"
  record "$set" list bsdtar "bsdtar -t (zip)" "$(stat -c %s "$P")"
  listing_check "bsdtar -t"
done
echo

[ -z "$csv" ] || cp "$tmp_csv" "$csv"
note="Whole process, median of $runs runs after $warmup warm-up; $(nproc) processors"
note+=" ($(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1))."
python3 "$root/bench/whole/tables.py" peers "$tmp_csv" --note "$note" >"$work/peers.md" ||
  die "cannot make the tables"
[ -z "$md" ] || cp "$work/peers.md" "$md"
cat "$work/peers.md"

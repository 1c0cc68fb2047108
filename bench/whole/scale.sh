#!/usr/bin/env bash
# Whole-process time of arq's operations against the number of members: list, test, extract,
# add, delete (a wildcard picking half the members) and adding one file to the whole archive,
# beside zip/unzip and bsdtar on the same trees of small files (1-8 KiB each, random sizes, fixed
# seed; make_tree.py). Each run starts from a fresh copy or an empty directory (not timed); the
# tools take turns run by run, so a drift of the machine's speed touches all of them alike.
#
# Usage: bash bench/whole/scale.sh [--quick] [--csv FILE] [COUNT...]
#   COUNT...    member counts (default 1000 10000 100000)
#   --quick     one small tree (200 files) and one run: proves the script works, measures nothing
#   --csv FILE  also write every median to FILE (count,operation,tool,seconds)
# Settings (environment): BUILD_DIR (default: build/ of the checkout), RUNS (timed runs per
# measurement, default 3), ARQ (the arq to measure, default BUILD_DIR/bin/arq), OPS (the
# operations to run, default "list test extract add delete add1").
set -euo pipefail
# shellcheck source=common.sh
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

counts=()
csv=""
quick=0
while (($#)); do
  case $1 in
    --quick) quick=1 ;;
    --csv) csv=$2; shift ;;
    -h|--help) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 0 ;;
    *) [[ $1 =~ ^[0-9]+$ ]] || die "not a count: $1"; counts+=("$1") ;;
  esac
  shift
done
if ((quick)); then
  counts=(200)
  runs=1
else
  runs=${RUNS:-3}
  ((${#counts[@]})) || counts=(1000 10000 100000)
fi
arq=${ARQ:-$arq}

# Installs zip, unzip and bsdtar when missing (Debian packages).
ensure_scale_tools() {
  local missing=() pair
  for pair in zip:zip unzip:unzip bsdtar:libarchive-tools; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
  done
  if ((${#missing[@]})); then
    echo "installing: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}

ensure_scale_tools
if [ -z "${ARQ:-}" ]; then
  ensure_build
elif [ ! -x "$bin/proc_bench" ]; then
  cmake --build "$build" --target proc_bench >/dev/null || die "cannot build proc_bench in $build"
fi
[ -x "$arq" ] || die "no arq at $arq"
make_work_dir
[ -z "$csv" ] || echo "count,operation,tool,seconds" >"$csv"

# once SECONDS_VAR PREP -- COMMAND...: runs PREP (a shell snippet, not timed), then times
# COMMAND once as a whole process in $work; the wall seconds go to the named variable.
once() {
  local var=$1 prep=$2
  shift 3
  (cd "$work" && eval "$prep") || die "preparation failed: $prep"
  local line
  line=$(cd "$work" && "$bin/proc_bench" --kv -n 1 -w 0 --cwd "${cwd:-$work}" -- "$@") ||
    die "measurement failed: $*"
  printf -v "$var" "%.3f" "$(kv wall_median "$line")"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio_or_dash() { [ "$2" = "-" ] && echo "-" || ratio "$1" "$2"; }

# measure_op COUNT OP: RUNS paired runs of each tool; prints one row of the table.
measure_op() {
  local count=$1 op=$2 r t
  declare -A times=()
  local tools=(arq zip bsdtar)
  for ((r = 0; r < runs; r++)); do
    for t in "${tools[@]}"; do
      local prep=":" cmd=() s
      cwd=""
      case $op:$t in
        list:arq) cmd=("$arq" list a.arq) ;;
        list:zip) cmd=(unzip -l z.zip) ;;
        list:bsdtar) cmd=(bsdtar -tf z.zip) ;;
        test:arq) cmd=("$arq" test -q a.arq) ;;
        test:zip) cmd=(unzip -tq z.zip) ;;
        test:bsdtar) cmd=(bsdtar -xOf z.zip) ;;
        extract:arq) prep="rm -rf out && mkdir out"; cmd=("$arq" extract -q a.arq -d out) ;;
        extract:zip) prep="rm -rf out && mkdir out"; cmd=(unzip -q z.zip -d out) ;;
        extract:bsdtar) prep="rm -rf out && mkdir out"; cmd=(bsdtar -xf z.zip -C out) ;;
        add:arq) prep="rm -f new.*"; cwd=$work/tree; cmd=("$arq" add -q "$work/new.arq" -r .) ;;
        add:zip) prep="rm -f new.*"; cwd=$work/tree; cmd=(zip -q -r "$work/new.zip" .) ;;
        add:bsdtar) prep="rm -f new.*"; cwd=$work/tree; cmd=(bsdtar -c --format zip -f "$work/new.zip" .) ;;
        delete:arq) prep="cp a.arq d.arq"; cmd=("$arq" delete -q d.arq 'A*.DAT') ;;
        delete:zip) prep="cp z.zip d.zip"; cmd=(zip -q -d d.zip '*/A*.DAT') ;;
        add1:arq) prep="cp a.arq d.arq"; cmd=("$arq" add -q d.arq ONE.DAT) ;;
        add1:zip) prep="cp z.zip d.zip"; cmd=(zip -q d.zip ONE.DAT) ;;
        *) times[$t]="-"; continue ;;
      esac
      once s "$prep" -- "${cmd[@]}"
      times[$t]="${times[$t]:-} $s"
    done
  done
  local arq_s zip_s bsd_s
  arq_s=$(median ${times[arq]})
  zip_s=$( [ "${times[zip]}" = "-" ] && echo - || median ${times[zip]})
  bsd_s=$( [ "${times[bsdtar]}" = "-" ] && echo - || median ${times[bsdtar]})
  printf '%8s  %-8s %10s %10s %10s %10s\n' "$count" "$op" "$arq_s" "$zip_s" "$bsd_s" "$(ratio_or_dash "$arq_s" "$zip_s")"
  if [ -n "$csv" ]; then
    echo "$count,$op,arq,$arq_s" >>"$csv"
    [ "$zip_s" = "-" ] || echo "$count,$op,zip,$zip_s" >>"$csv"
    [ "$bsd_s" = "-" ] || echo "$count,$op,bsdtar,$bsd_s" >>"$csv"
  fi
}

echo "Whole-process seconds, median of $runs runs; zip column: zip for add/delete/add1, unzip otherwise."
echo "add1 = one file added to the archive of all members; delete = 'A*.DAT', half the members."
printf '%8s  %-8s %10s %10s %10s %10s\n' members operation arq zip/unzip bsdtar arq/zip
for count in "${counts[@]}"; do
  rm -rf "$work/tree" "$work"/*.arq "$work"/*.zip "$work/out"
  python3 "$root/bench/whole/make_tree.py" "$work/tree" "$count" >/dev/null
  echo "one more file" >"$work/ONE.DAT"
  (cd "$work/tree" && "$arq" add -q "$work/a.arq" -r . && zip -q -r "$work/z.zip" .) || die "cannot make the archives"
  for op in ${OPS:-list test extract add delete add1}; do measure_op "$count" "$op"; done
done

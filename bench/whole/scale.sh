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
#   --csv FILE  also write every median to FILE (count,operation,tool,seconds; tools: "arq -j 1"
#               and "arq -j N" (the default, a thread per processor) where arq takes -j, else "arq";
#               "zip" (zip or unzip), "bsdtar")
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
ensure_peer_tools
ensure_build
make_work_dir
[ -z "$csv" ] || echo "count,operation,tool,seconds" >"$csv"

# once SECONDS_VAR PREP -- COMMAND...: runs PREP (a shell snippet, not timed), then times
# COMMAND once as a whole process in ${cwd:-$work}; the wall seconds go to the named variable.
once() {
  local var=$1 prep=$2 runs=1 warmup=0
  shift 3
  (cd "$work" && eval "$prep") || die "preparation failed: $prep"
  measure 0 --cwd "${cwd:-$work}" -- "$@"
  printf -v "$var" "%.3f" "$(kv wall_median)"
}

median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio_or_dash() { [ "$2" = "-" ] && echo "-" || ratio "$1" "$2"; }

# The arq rows: the single-threaded path (-j 1) and, where arq takes -j, the default (all cores)
# for the operations that spread members over threads.
set_one_job
if ((${#one_job[@]})); then
  arq_tools=("arq -j 1" "arq -j N")
else
  arq_tools=(arq)
fi
tools=("${arq_tools[@]}" zip bsdtar)

# measure_op COUNT OP: RUNS paired runs of each tool; prints one row of the table.
measure_op() {
  local count=$1 op=$2 r t
  declare -A times=()
  for ((r = 0; r < runs; r++)); do
    for t in "${tools[@]}"; do
      local prep=":" cmd=() s j=()
      cwd=""
      [ "$t" = "arq -j 1" ] && j=("${one_job[@]}")
      case $op:$t in
        "list:arq -j N") times[$t]="-"; continue ;;
        list:arq*) cmd=("$arq" list a.arq) ;;
        list:zip) cmd=(unzip -l z.zip) ;;
        list:bsdtar) cmd=(bsdtar -tf z.zip) ;;
        test:arq*) cmd=("$arq" test -q "${j[@]}" a.arq) ;;
        test:zip) cmd=(unzip -tq z.zip) ;;
        test:bsdtar) cmd=(bsdtar -xOf z.zip) ;;
        extract:arq*) prep="rm -rf out && mkdir out"; cmd=("$arq" extract -q "${j[@]}" a.arq -d out) ;;
        extract:zip) prep="rm -rf out && mkdir out"; cmd=(unzip -q z.zip -d out) ;;
        extract:bsdtar) prep="rm -rf out && mkdir out"; cmd=(bsdtar -xf z.zip -C out) ;;
        add:arq*) prep="rm -f new.*"; cwd=$work/tree; cmd=("$arq" add -q "${j[@]}" "$work/new.arq" -r .) ;;
        add:zip) prep="rm -f new.*"; cwd=$work/tree; cmd=(zip -q -r "$work/new.zip" .) ;;
        add:bsdtar) prep="rm -f new.*"; cwd=$work/tree; cmd=(bsdtar -c --format zip -f "$work/new.zip" .) ;;
        "delete:arq -j N" | "add1:arq -j N") times[$t]="-"; continue ;;
        delete:arq*) prep="cp a.arq d.arq"; cmd=("$arq" delete -q d.arq 'A*.DAT') ;;
        delete:zip) prep="cp z.zip d.zip"; cmd=(zip -q -d d.zip '*/A*.DAT') ;;
        add1:arq*) prep="cp a.arq d.arq"; cmd=("$arq" add -q "${j[@]}" d.arq ONE.DAT) ;;
        add1:zip) prep="cp z.zip d.zip"; cmd=(zip -q d.zip ONE.DAT) ;;
        *) times[$t]="-"; continue ;;
      esac
      once s "$prep" -- "${cmd[@]}"
      times[$t]="${times[$t]:-} $s"
    done
  done
  local row=() t0=${tools[0]}
  declare -A med=()
  for t in "${tools[@]}"; do
    if [ "${times[$t]}" = "-" ]; then
      med[$t]="-"
    else
      # shellcheck disable=SC2086
      med[$t]=$(median ${times[$t]})
      [ -z "$csv" ] || echo "$count,$op,$t,${med[$t]}" >>"$csv"
    fi
    row+=("${med[$t]}")
  done
  printf '%8s  %-8s' "$count" "$op"
  printf ' %10s' "${row[@]}" "$(ratio_or_dash "${med[$t0]}" "${med[zip]}")"
  printf '\n'
}

echo "Whole-process seconds, median of $runs runs; zip column: zip for add/delete/add1, unzip otherwise."
echo "add1 = one file added to the archive of all members; delete = 'A*.DAT', half the members."
((${#arq_tools[@]} == 1)) || echo "arq -j N = arq's default, a thread per processor ($(nproc)); arq/zip is arq -j 1's."
printf '%8s  %-8s' members operation
printf ' %10s' "${arq_tools[@]}" zip/unzip bsdtar arq/zip
printf '\n'
for count in "${counts[@]}"; do
  rm -rf "$work/tree" "$work"/*.arq "$work"/*.zip "$work/out"
  python3 "$root/bench/whole/make_tree.py" "$work/tree" "$count" >/dev/null
  echo "one more file" >"$work/ONE.DAT"
  (cd "$work/tree" && "$arq" add -q "$work/a.arq" -r . && zip -q -r "$work/z.zip" .) || die "cannot make the archives"
  for op in ${OPS:-list test extract add delete add1}; do measure_op "$count" "$op"; done
done

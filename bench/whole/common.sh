# shellcheck shell=bash disable=SC2034
# Shared by the whole-process benchmarks (peers.sh, extract.sh, add.sh, scale.sh): peer tools,
# the build, the corpus and the one way of timing a command (measure, through proc_bench).
# Settings (environment): BUILD_DIR (default: build/ of the checkout), ARQ (the arq to measure,
# default BUILD_DIR/bin/arq), RUNS (timed runs per measurement, default 5), WARMUP (untimed runs
# first, default 1), SIZE (bytes of each corpus file, default 10 MiB), SMALL_SIZE (the smaller
# member for the memory check, default 1 MiB).

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${BUILD_DIR:-$root/build}")
bin=$build/bench
arq=$(realpath -m "${ARQ:-$build/bin/arq}")
runs=${RUNS:-5}
warmup=${WARMUP:-1}
size=${SIZE:-10485760}
small_size=${SMALL_SIZE:-1048576}
corpus_files=(text.txt manpages.txt binaries.bin random.bin)
memory_target_kib=4096

die() { echo "error: $*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Installs the peer tools that are missing (Debian packages).
ensure_peer_tools() {
  local missing=() pair
  # command:package; lhasa's lha may be an alternative for jlha, so lhasa is called by name.
  for pair in lhasa:lhasa libdeflate-gzip:libdeflate-tools jlha:jlha-utils gzip:gzip zstd:zstd \
    zip:zip unzip:unzip bsdtar:libarchive-tools /usr/bin/time:time; do
    command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
  done
  command -v 7z >/dev/null 2>&1 || command -v 7zz >/dev/null 2>&1 || missing+=(7zip)
  if ((${#missing[@]})); then
    echo "installing peer tools: ${missing[*]}"
    as_root apt-get update -qq
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
  sevenzip=$(command -v 7z || command -v 7zz)
}

# Configures (with the benchmarks) and builds what the scripts run. When the build fails but
# every program is already there, the existing programs are measured, with a warning. With ARQ
# set, that arq is measured as it is and only the helpers are built.
ensure_build() {
  bash "$root/scripts/deps.sh"
  if ! grep -q '^STUB16_BENCH:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then
    cmake -S "$root" -B "$build" -DSTUB16_BENCH=ON >/dev/null || die "cannot configure $build"
  fi
  if grep -q '^STUB16_SANITIZE:BOOL=ON' "$build/CMakeCache.txt"; then
    echo "warning: $build is a sanitizer build; its figures say nothing about speed" >&2
  fi
  local targets=(proc_bench make_corpus make_stored) t
  [ -n "${ARQ:-}" ] || targets+=(arq)
  if ! cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build/bench-whole-build.log" 2>&1; then
    for t in "${targets[@]}"; do
      [ -x "$bin/$t" ] || [ -x "$build/bin/$t" ] || die "build failed (see $build/bench-whole-build.log)"
    done
    echo "warning: build failed (see $build/bench-whole-build.log); measuring the programs already in $bin" >&2
  fi
  [ -x "$arq" ] || die "no arq at $arq"
}

# The scratch directory for corpus, archives and outputs; removed on exit.
make_work_dir() {
  work=$(mktemp -d "${TMPDIR:-/tmp}/stub16-bench.XXXXXX")
  trap 'rm -rf "$work"' EXIT
}

# Writes the corpus to $work/corpus and its first SMALL_SIZE bytes to $work/small.
make_corpus() {
  "$bin/make_corpus" "$work/corpus" --size "$size" || die "cannot write the corpus"
  mkdir -p "$work/small"
  local f
  for f in "${corpus_files[@]}"; do
    head -c "$small_size" "$work/corpus/$f" >"$work/small/$f"
  done
}

# Whether this arq has the add command (its help lists the subcommands).
# The help lists a command with its short form behind a comma ("  add, a ...").
arq_has_add() { "$arq" --help 2>/dev/null | grep -Eq '^  add([ ,]|$)'; }

# Whether this arq's add, extract and test take -j N (members on several threads).
arq_has_jobs() { "$arq" add --help 2>/dev/null | grep -q -- '--jobs'; }

# Sets one_job to the options that hold add, extract and test to one thread (none on an arq
# without -j, which has only that path).
set_one_job() {
  one_job=()
  if arq_has_jobs; then one_job=(-j 1); fi
}

# measure BYTES [proc_bench options] -- COMMAND...: sets $result to proc_bench's key=value line.
# $runs timed runs after $warmup untimed ones (a caller may set both as locals for one call).
measure() {
  local bytes=$1
  shift
  result=$("$bin/proc_bench" --kv -n "$runs" -w "$warmup" --bytes "$bytes" "$@") ||
    die "measurement failed: ${*}"
}

# kv KEY [LINE]: the value of KEY in LINE (default $result).
kv() { sed -n "s/.* $1=\([^ ]*\).*/\1/p" <<<" ${2:-$result}"; }

# The one file below DIR must equal ORIGINAL (every tool leaves exactly one).
verify_output() {
  local dir=$1 original=$2 what=$3 files
  mapfile -t files < <(find "$dir" -type f)
  if [ "${#files[@]}" -ne 1 ] || ! cmp -s "${files[0]}" "$original"; then
    die "$what did not reproduce $(basename "$original")"
  fi
}

# verify_files DIR SOURCE WHAT NAME...: DIR must hold exactly the files NAME... (letter case aside:
# arq gives back the DOS names it stores) anywhere below it, each equal to SOURCE/NAME.
verify_files() {
  local dir=$1 source=$2 what=$3 name found
  shift 3
  [ "$(find "$dir" -type f | wc -l)" -eq $# ] || die "$what left $(find "$dir" -type f | wc -l) files, not $#"
  for name in "$@"; do
    found=$(find "$dir" -type f -iname "$name")
    [ -n "$found" ] && [ "$(wc -l <<<"$found")" -eq 1 ] || die "$what did not give back $name"
    cmp -s "$found" "$source/$name" || die "$what did not reproduce $name"
  done
}

mib() { awk -v k="$1" 'BEGIN { printf "%.2f", k / 1024 }'; }
ms() { awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0) ? a / b : 0 }'; }
# verdict VALUE OP TARGET: "met" or "missed" for VALUE >= TARGET (OP ge) or VALUE <= TARGET (OP le).
verdict() {
  awk -v v="$1" -v op="$2" -v t="$3" 'BEGIN {
    ok = (op == "ge") ? (v + 0 >= t + 0) : (v + 0 <= t + 0); print ok ? "met" : "missed" }'
}

#!/usr/bin/env bash
# A fuzzing campaign: builds the libFuzzer targets with clang, fuzzes each
# named target (all of them by default) for FUZZ_SECONDS on a scratch copy of
# its corpus, then merges what grew back into tests/fuzz/corpus/<target>
# (only inputs that add coverage are kept). The targets run side by side, one
# process each.
#
#   scripts/fuzz.sh [TARGET...]        TARGET: decoder archive preamble match
#
#   FUZZ_SECONDS   seconds per target (default 600)
#   FUZZ_BUILD     build directory (default build-fuzz)
#   FUZZ_WORK      where the scratch corpora and logs stay (default: a fresh
#                  temporary directory, removed at the end)
#   FUZZ_MERGE     0: leave tests/fuzz/corpus as it is (default 1)
#
# A finding stops nothing else: the other targets run on, the finding's
# input (crash-*, timeout-*, oom-*, leak-*) is kept in <build>/findings/<target>/,
# the end of the fuzzer's report is shown, nothing is merged, and the script
# ends with 1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

all_targets=(decoder archive preamble match)
targets=("$@")
((${#targets[@]})) || targets=("${all_targets[@]}")
seconds=${FUZZ_SECONDS:-600}
build=${FUZZ_BUILD:-build-fuzz}
merge=${FUZZ_MERGE:-1}

max_len() {
  case $1 in
    decoder) echo 20000 ;;
    archive) echo 16384 ;;
    preamble) echo 4096 ;;
    match) echo 1024 ;;
  esac
}

for t in "${targets[@]}"; do
  [[ " ${all_targets[*]} " == *" $t "* ]] || { echo "unknown target: $t" >&2; exit 2; }
done

jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUB16_TESTS=OFF \
  -DSTUB16_LIBFUZZER=ON -DSTUB16_WERROR=ON "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build "$build" -j"$jobs" --target "${targets[@]/%/_fuzz}"

if [[ -n ${FUZZ_WORK:-} ]]; then
  work=$FUZZ_WORK
  mkdir -p "$work"
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

pids=()
for t in "${targets[@]}"; do
  rm -rf "$work/$t"
  mkdir -p "$work/$t/grown" "$work/$t/out"
  cp tests/fuzz/corpus/$t/* "$work/$t/grown/"
  # Each target runs in its own directory so that crash files cannot collide.
  (cd "$work/$t/out" && exec "$root/$build/tests/fuzz/${t}_fuzz" -max_total_time="$seconds" \
     -max_len="$(max_len "$t")" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
     "$work/$t/grown" >"$work/$t/fuzz.log" 2>&1) &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    failed=1
    mkdir -p "$build/findings/$t"
    cp "$work/$t/out"/* "$build/findings/$t/" 2>/dev/null || true
    echo "== $t: the fuzzer stopped with a finding, kept in $build/findings/$t:" >&2
    ls "$build/findings/$t" >&2
    tail -n 40 "$work/$t/fuzz.log" >&2
  fi
  echo "== $t"
  grep -E '^stat::(number_of_executed_units|peak_rss_mb)|cov: ' "$work/$t/fuzz.log" | tail -n 3 || true
done

if ((merge)) && ((!failed)); then
  for t in "${targets[@]}"; do
    fresh="$work/$t/merged"
    rm -rf "$fresh"
    mkdir -p "$fresh"
    # The merge keeps the smallest inputs that together give the coverage of
    # the old corpus and everything that grew.
    (cd "$work/$t/out" && "$root/$build/tests/fuzz/${t}_fuzz" -merge=1 -max_len="$(max_len "$t")" \
       -timeout=10 "$fresh" "$root/tests/fuzz/corpus/$t" "$work/$t/grown" >"$work/$t/merge.log" 2>&1)
    # Named inputs (the seeds and the inputs kept for a fault) stay; the
    # merge's additions are named after their content (its SHA-1), so one
    # whose content is already here is not added again.
    declare -A have=()
    while read -r sum _; do have[$sum]=1; done < <(sha1sum tests/fuzz/corpus/$t/*)
    for f in "$fresh"/*; do
      name=$(basename "$f")
      [[ -n ${have[$name]:-} ]] || cp "$f" "tests/fuzz/corpus/$t/$name"
    done
    unset have
    echo "== $t: $(ls tests/fuzz/corpus/$t | wc -l) inputs, $(du -sh --apparent-size tests/fuzz/corpus/$t | cut -f1)"
  done
fi
exit "$failed"

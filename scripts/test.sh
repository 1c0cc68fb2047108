#!/usr/bin/env bash
# Builds everything and runs every test: once optimised, once under
# AddressSanitizer + UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== optimised build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUB16_BENCH=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== short fuzzing run (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUB16_TESTS=OFF \
  -DSTUB16_LIBFUZZER=ON "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined" >/dev/null
cmake --build build-fuzz -j"$jobs" --target decoder_fuzz archive_fuzz
fuzzdir=$(mktemp -d)
trap 'rm -rf "$fuzzdir"' EXIT
for target in decoder archive; do
  mkdir -p "$fuzzdir/$target"
  cp tests/fuzz/corpus/$target/* "$fuzzdir/$target/"
  (cd "$fuzzdir" && "$OLDPWD/build-fuzz/tests/fuzz/${target}_fuzz" -max_total_time="${FUZZ_SECONDS:-30}" \
     -max_len=20000 -timeout=10 -print_final_stats=1 "$target" 2>&1 | tail -n 12)
done
echo "fuzzing: no crash"

echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSTUB16_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure

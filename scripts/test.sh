#!/usr/bin/env bash
# Builds everything and runs every test: once optimised, once under
# AddressSanitizer + UndefinedBehaviorSanitizer (both g++), with warnings as
# errors; builds everything once more in Release with g++ and with clang++, so
# that the warnings of a full optimiser stop CI and not a user's build.
# The optimised build's ctest also installs into a scratch prefix and runs
# the installed programs; its Debian package is unpacked and run. The
# command-line cases and the jobs' tests run once more under ThreadSanitizer,
# the benchmarks once on small inputs. Last, the Windows programs are
# cross-built and their tests run under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc 2>/dev/null || echo 2)
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

echo "== optimised build"
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUB16_BENCH=ON -DSTUB16_WERROR=ON >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build -j"$jobs" --output-on-failure

echo "== Debian package (cpack -G DEB, unpacked with dpkg -x and run from there)"
bash scripts/deb_check.sh build

echo "== Release builds with g++ and clang++ (build only)"
# -O3 and a full optimiser see more than the test build's -O2: their
# warnings stop CI, never a user's build.
cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release -DSTUB16_BENCH=ON -DSTUB16_WERROR=ON >/dev/null
cmake --build build-release -j"$jobs"
CC=clang CXX=clang++ cmake -S . -B build-clang -DCMAKE_BUILD_TYPE=Release -DSTUB16_BENCH=ON -DSTUB16_WERROR=ON \
  >/dev/null
cmake --build build-clang -j"$jobs"

echo "== short fuzzing run (clang, libFuzzer)"
# Every target side by side for FUZZ_SECONDS (30 by default); the corpus in
# the repository stays as it is.
FUZZ_SECONDS=${FUZZ_SECONDS:-30} FUZZ_BUILD=build-fuzz FUZZ_MERGE=0 bash scripts/fuzz.sh
echo "fuzzing: no crash"

echo "== sanitizer build"
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DSTUB16_SANITIZE=ON -DSTUB16_WERROR=ON >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan -j"$jobs" --output-on-failure

echo "== the jobs' threads under ThreadSanitizer"
# add, extract and test run members on worker threads by default: the
# command-line cases (every one of them with as many jobs as processors) and
# the jobs' own tests, with any race failing the test.
cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUB16_TSAN=ON -DSTUB16_FUZZ=OFF >/dev/null
cmake --build build-tsan -j"$jobs" --target arq stub16 demo-setup building_tests engine_tests
TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:exitcode=66} \
  ctest --test-dir build-tsan -j"$jobs" -R 'Jobs|JobPool|^cli_' --output-on-failure

echo "== benchmarks, once on small inputs (the scripts keep working; no figure is judged)"
BUILD_DIR=build bash bench/whole/smoke.sh

echo "== Windows programs (mingw-w64 cross-build, tests under Wine)"
bash scripts/win64.sh

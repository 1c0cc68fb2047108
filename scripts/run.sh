#!/usr/bin/env bash
# Builds the project and runs the package scenario: the sample package is
# opened behind its program image, listed and expanded.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target session_tests
exec build/tests/session_tests --gtest_filter='PackageScenario.*'

#!/usr/bin/env bash
# Installs what is missing, builds everything, builds the demo package with
# `arq package` (build/demo/kyrrel-demo.exe) and starts it on this terminal:
# the package is the launcher with its payload, so it is simply run.
# Arguments go to the package: bash scripts/run.sh -d DIR only expands it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)"
bash scripts/demo_package.sh build/bin build/demo/kyrrel-demo.exe
exec ./run build/demo/kyrrel-demo.exe "$@"

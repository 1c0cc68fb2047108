#!/usr/bin/env bash
# Builds the project, then lists, tests and expands the sample package (an
# archive behind a program image) with the archive tool.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target arq
package=${1:-../shared/vectors/files/package-basic.exe}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
build/bin/arq list "$package"
build/bin/arq test "$package"
build/bin/arq extract "$package" -d "$out/expanded"
echo "expanded into $out/expanded:"
(cd "$out/expanded" && find . -type f | sort)

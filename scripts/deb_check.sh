#!/usr/bin/env bash
# Builds the Debian package from a build tree, unpacks it into a scratch
# root with `dpkg -x`, and runs the unpacked programs from there: the
# version, and a package built by the unpacked arq (its launcher beside it)
# expanded by itself.
#
#   bash scripts/deb_check.sh [BUILD_DIR]      (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$(cd "${1:-build}" && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/deb-check-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
  { cat "$scratch/cpack.log" >&2; exit 1; }
debs=("$scratch"/out/stub16_*.deb)
[ -f "${debs[0]}" ] || { echo "deb check: cpack made no stub16_*.deb" >&2; exit 1; }
deb=${debs[0]}
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"
dpkg-deb -f "$deb" Package Version Section Depends

root=$scratch/root
dpkg -x "$deb" "$root"
for f in usr/bin/arq usr/bin/stub16 usr/share/man/man1/arq.1.gz usr/share/man/man1/stub16.1.gz \
         usr/share/bash-completion/completions/arq usr/share/zsh/vendor-completions/_arq; do
  [ -e "$root/$f" ] || { echo "deb check: the package lacks /$f" >&2; exit 1; }
done
"$root/usr/bin/arq" --version

mkdir -p "$scratch/tree/Disk1" "$scratch/tmp" "$scratch/run"
echo "from the package" >"$scratch/tree/Disk1/readme.txt"
printf '#!/bin/sh\nexit 0\n' >"$scratch/tree/Disk1/setup.sh"
cd "$scratch/run"
TMPDIR=$scratch/tmp "$root/usr/bin/arq" package -o demo.exe --tree "$scratch/tree" --setup Disk1/setup.sh \
  --no-prompt
TMPDIR=$scratch/tmp ./demo.exe -d out </dev/null
[ -n "$(find . -ipath ./out/disk1/readme.txt -type f)" ] ||
  { echo "deb check: the package built by the unpacked arq did not expand" >&2; exit 1; }
echo "deb check: the unpacked programs build and expand a package"

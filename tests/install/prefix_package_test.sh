#!/usr/bin/env bash
# Installs the build into a scratch prefix, moves the prefix elsewhere, and
# builds and runs a package with the installed programs alone: arq must take
# the launcher installed beside it, not the one of the build tree.
#
#   bash prefix_package_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d "${TMPDIR:-/tmp}/install-test-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$scratch/first" --strip >"$scratch/install.log" ||
  { cat "$scratch/install.log" >&2; fail "cmake --install failed"; }
mv "$scratch/first" "$scratch/prefix"
prefix=$scratch/prefix

for f in bin/arq bin/stub16; do
  [ -f "$prefix/$f" ] && [ -x "$prefix/$f" ] || fail "$f is not installed as a program"
done
for f in share/man/man1/arq.1 share/man/man1/stub16.1 share/bash-completion/completions/arq \
         share/zsh/site-functions/_arq; do
  [ -f "$prefix/$f" ] || fail "$f is not installed"
done
# A mark in the installed launcher (a section nothing loads) tells it from the
# build tree's.
if command -v objcopy >/dev/null; then
  echo "installed copy" >"$scratch/note"
  objcopy --add-section .note.installtest="$scratch/note" "$prefix/bin/stub16" || fail "cannot mark the launcher"
  cmp -s "$prefix/bin/stub16" "$build/bin/stub16" && fail "the installed launcher could not be told apart"
fi

# A tree with a setup program that leaves a mark outside the expanded tree.
mkdir -p "$scratch/tree/Disk1" "$scratch/tmp" "$scratch/run"
printf 'hello from the tree\n' >"$scratch/tree/Disk1/readme.txt"
cat >"$scratch/tree/Disk1/setup.sh" <<SETUP
#!/bin/sh
echo "setup ran with \$*" > "$scratch/mark"
SETUP

cd "$scratch/run"
export TMPDIR=$scratch/tmp
"$prefix/bin/arq" package -o setup.exe --tree "$scratch/tree" --setup Disk1/setup.sh --args "one two" \
  --no-prompt >/dev/null || fail "arq package with the installed launcher failed"
size=$(stat -c %s "$prefix/bin/stub16")
cmp -s -n "$size" setup.exe "$prefix/bin/stub16" || fail "the package does not begin with the installed launcher"
"$prefix/bin/arq" info setup.exe >/dev/null || fail "arq info cannot read the package"

# Expanding only, then a whole run that starts the setup program.
./setup.exe -d out </dev/null 2>"$scratch/expand.err" || { cat "$scratch/expand.err" >&2; fail "setup.exe -d out"; }
# The launcher may spell the directory in upper case, as the engine names what it makes.
found=$(find . -ipath ./out/disk1/readme.txt -type f)
[ -n "$found" ] && [ "$(cat "$found")" = "hello from the tree" ] || fail "the expanded tree lacks readme.txt"
./setup.exe </dev/null 2>"$scratch/run.err" || { cat "$scratch/run.err" >&2; fail "setup.exe did not run"; }
[ "$(cat "$scratch/mark" 2>/dev/null)" = "setup ran with one two" ] || fail "the setup program did not run"
echo "installed programs build and run a package"

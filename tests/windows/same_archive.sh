#!/usr/bin/env bash
# arq.exe add writes byte for byte the archive the Linux arq add writes from
# the same files with the same times and attributes, and each side extracts
# the other's archive to the tree it came from.
#
#   same_archive.sh LINUX_ARQ WINDOWS_ARQ RUNNER...
set -euo pipefail
linux=$1
windows=$2
shift 2
runner=("$@")
# Without a Linux arq (a cross-build configured without STUB16_LINUX_ARQ)
# there is nothing to compare with.
[ -n "$linux" ] || { echo "no Linux arq to compare with: set STUB16_LINUX_ARQ" >&2; exit 77; }
[ -x "$linux" ] || { echo "no Linux arq: $linux" >&2; exit 1; }

work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
cd "$work"
export TZ=UTC LC_ALL=C

# Names in both letter cases, a directory with nothing but a directory in
# it, an empty file, text that compresses over several blocks, bytes that do
# not, a read-only file, and times on odd seconds and in both halves of the
# year.
mkdir -p tree/DOCS/DEEP/DEEPER tree/lower tree/ONLY/SUB
printf 'read me\r\n' > tree/README.TXT
: > tree/EMPTY.TXT
python3 -c 'import sys
for i in range(6000): sys.stdout.write(f"line {i:05d}: the quick brown fox {i * 7919 % 1000:03d}\n")' > tree/DOCS/BIG.TXT
python3 -c 'import random, sys; r = random.Random(11); sys.stdout.buffer.write(bytes(r.randrange(256) for _ in range(70000)))' \
  > tree/DOCS/NOISE.BIN
printf 'deep\n' > tree/DOCS/DEEP/DEEPER/ONE.TXT
printf 'small letters\n' > tree/lower/notes.txt
printf 'only\n' > tree/ONLY/SUB/LAST.DAT
printf 'keep me\n' > tree/DOCS/KEEP.RO
when=499162333  # 1985-10-26 08:12:13 UTC
find tree -depth -print | sort | while read -r path; do
  touch -h -d "@$when" "$path"
  when=$((when + 15552001))  # half a year and a second later
done
chmod 444 tree/DOCS/KEEP.RO

(cd tree && "$linux" add -q -r ../linux.arq DOCS EMPTY.TXT ONLY README.TXT lower)
(cd tree && "${runner[@]}" "$windows" add -q -r ../windows.arq DOCS EMPTY.TXT ONLY README.TXT lower)
if ! cmp linux.arq windows.arq; then
  echo "--- arq list of the Linux archive:" >&2
  "$linux" list linux.arq >&2 || true
  echo "--- arq list of the Windows archive:" >&2
  "$linux" list windows.arq >&2 || true
  exit 1
fi

"${runner[@]}" "$windows" extract -q linux.arq -d from-linux
"$linux" extract -q windows.arq -d from-windows
for out in from-linux from-windows; do
  # The names as stored (upper case), so compare without regard to case.
  (cd tree && find . -type f | sort -f | tr '[:lower:]' '[:upper:]') > want.txt
  (cd "$out" && find . -type f | sort -f | tr '[:lower:]' '[:upper:]') > got.txt
  diff want.txt got.txt >&2 || { echo "$out: other files than the tree's" >&2; exit 1; }
  while read -r rel; do
    got=$(cd "$out" && find . -type f -ipath "$rel" | head -n 1)
    want=$(cd tree && find . -type f -ipath "$rel" | head -n 1)
    cmp "tree/$want" "$out/$got" || { echo "$out: $rel differs" >&2; exit 1; }
  done < want.txt
done
echo "same archive, $(stat -c %s linux.arq) bytes"

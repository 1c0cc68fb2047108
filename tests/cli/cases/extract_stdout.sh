# extract -p: the picked members' bytes on standard output, in archive
# order, and nothing on disk; messages go to stderr. Only members that
# passed their checksum are written: at a damaged member the run stops
# (exit 2) and what went out before it stays. -p with -d, --overwrite or
# --no-overwrite is bad usage.
. "$CLI/common.sh"
vectors="$VECTORS/files"

# in_order ARCHIVE DIR [PATTERN...]: the files of DIR for the archive's
# members (or the picked ones), concatenated in archive order.
in_order() {
  local archive=$1 dir=$2
  shift 2
  arq list --json "$archive" "$@" | python3 -c '
import json, sys
for m in json.load(sys.stdin)["members"]:
    sys.stdout.buffer.write(open(sys.argv[1] + "/" + m["name"], "rb").read())' "$dir"
}

echo "== every member, stored and compressed, text and binary"
arq extract -p "$vectors/basic-mixed.arq" > all.out
in_order "$vectors/basic-mixed.arq" "$VECTORS/expect/basic-stored-and-compressed" > all.want
cmp all.out all.want
echo "== patterns given out of order: archive order"
arq extract -p "$vectors/basic-mixed.arq" PACK/TOOL.EXE '*.TXT' > some.out
in_order "$vectors/basic-mixed.arq" "$VECTORS/expect/basic-stored-and-compressed" '*.TXT' PACK/TOOL.EXE > some.want
cmp some.out some.want
echo "== NUL bytes and a member larger than any buffer"
python3 -c 'import sys; sys.stdout.buffer.write(bytes(range(256)) * 1500 + b"\0" * 70000)' > big.bin
arq add -q big.arq big.bin
arq extract -p big.arq > big.out
cmp big.out big.bin
echo "== a package"
arq extract -p "$vectors/package-basic.exe" APP/README.TXT | cmp - "$VECTORS/expect/package-basic/APP/README.TXT"

echo "== --text"
arq extract -p "$vectors/text-host3.arq" > raw.out
in_order "$vectors/text-host3.arq" "$VECTORS/expect/text-host3-off" > raw.want
cmp raw.out raw.want
arq extract -p --text "$vectors/text-host3.arq" > text.out
in_order "$vectors/text-host3.arq" "$VECTORS/expect/text-host3-on" > text.want
cmp text.out text.want

echo "== encrypted members"
ARQ_PASSWORD=Lantern-2468 arq extract -p "$vectors/crypt.arq" > crypt.out
in_order "$vectors/crypt.arq" "$VECTORS/expect/crypt-password" > crypt.want
cmp crypt.out crypt.want
echo "-- without the password: the others only (exit 1)"
expect_exit 1 arq extract -p "$vectors/crypt.arq" > open.out
in_order "$vectors/crypt.arq" "$VECTORS/expect/crypt-password" OPEN.TXT CLOSING.TXT > open.want
cmp open.out open.want

echo "== a damaged member: what came before it stays"
python3 "$CLI/make_archive.py" three.arq A.TXT=alpha B.TXT=bravo C.TXT=charlie
sed 's/bravo/brave/' three.arq > damaged.arq
expect_exit 2 arq extract -p damaged.arq > damaged.out
echo "out: $(cat damaged.out)"

echo "== standard output full"
expect_exit 2 arq extract -p three.arq > /dev/full

echo "== with -d, --overwrite or --no-overwrite"
expect_exit 3 arq extract -p three.arq -d dir
expect_exit 3 arq extract -p three.arq --overwrite
expect_exit 3 arq extract -p three.arq --no-overwrite
[ ! -e dir ] || fail "-p made the directory"

rm -f ./*.out ./*.want big.bin big.arq three.arq damaged.arq
[ -z "$(ls -A)" ] || fail "-p wrote into the working directory: $(ls -A)"

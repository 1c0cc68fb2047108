# `test` is how a user learns which members are damaged: behind a damaged
# member whose header gave the size of its data it goes on at the next
# header and gives every member it reaches a verdict, then the summary
# (exit 2 when any failed). A header that is itself damaged, or sizes that
# lead to no header, end the walk there: nothing behind it is made up.
# Extraction still stops at the first damaged member.
. "$CLI/common.sh"

# damage ARCHIVE OUT MEMBER HOW: a copy with MEMBER's data byte flipped
# (data), its packed size 7 too large (packed) or its signature spoilt (sig).
damage() {
  python3 - "$@" <<'PY'
import struct, sys
src, out, member, how = sys.argv[1:]
d = bytearray(open(src, "rb").read())
at = d.find(b"\x67\x57\x04\x01")
while True:
    (n,) = struct.unpack_from("<H", d, at + 6)
    name = bytes(d[at + 8:at + 8 + n])
    fixed = at + 8 + n
    packed, = struct.unpack_from("<I", d, fixed + 10)
    extra, = struct.unpack_from("<H", d, fixed + 31)
    data = fixed + 33 + extra
    if name == member.encode():
        break
    at = data + packed
if how == "data":
    d[data + packed // 2] ^= 0x10
elif how == "packed":
    struct.pack_into("<I", d, fixed + 10, packed + 7)
else:
    d[at] ^= 0xFF
open(out, "wb").write(d)
PY
}

python3 "$CLI/make_archive.py" five.arq A.TXT=alpha B.TXT=bravo C.TXT=charlie D.TXT=delta E.TXT=echo

echo "== two damaged members among good ones"
damage five.arq two.arq B.TXT data
damage two.arq two.arq D.TXT data
expect_exit 2 arq test two.arq
echo "== -q: only the failures"
expect_exit 2 arq test -q two.arq
echo "== the last member damaged"
damage five.arq last.arq E.TXT data
expect_exit 2 arq test -q last.arq
echo "== a pattern: the failed member and the picked ones after it"
expect_exit 2 arq test two.arq '[BCE]*'

echo "== a compressed member of a sample"
damage "$VECTORS/files/basic-mixed.arq" mixed.arq PACK/GUIDE.TXT data
expect_exit 2 arq test mixed.arq
echo "== a member of a package"
damage "$VECTORS/files/package-basic.exe" package.exe APP/README.TXT data
expect_exit 2 arq test package.exe

echo "== a packed size that leads to no header"
damage five.arq size.arq B.TXT packed
expect_exit 2 arq test size.arq
echo "== a damaged header behind a damaged member"
damage two.arq header.arq C.TXT sig
expect_exit 2 arq test header.arq
echo "== a damaged header behind good members"
damage five.arq header-only.arq C.TXT sig
expect_exit 2 arq test header-only.arq

echo "== extract still stops at the first damaged member"
expect_exit 2 arq extract -q two.arq -d out
ls out

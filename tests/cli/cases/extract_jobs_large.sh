# Members larger than a job's buffer go through a ring of chunks while the
# job expands on: extract (to files, with --text, to standard output) and
# test print the same lines, exit the same way and leave the same bytes with
# -j 1, -j 2 and -j 8, also when one of them is damaged half way.
. "$CLI/common.sh"

python3 - <<'PY'
import os, random
r = random.Random(7)
words = [b"setup ", b"disk ", b"archive ", b"member\n", b"the ", b"of ", b"window "]
os.makedirs("tree", exist_ok=True)
open("tree/BIG.TXT", "wb").write(b"".join(r.choice(words) for _ in range(900000)))
open("tree/SMALL.TXT", "wb").write(b"".join(r.choice(words) for _ in range(3000)))
open("tree/BIG.BIN", "wb").write(bytes(r.getrandbits(8) if i % 3 else i % 251 for i in range(4500000)))
PY
arq add -q -j 1 a.arq tree/BIG.TXT tree/SMALL.TXT tree/BIG.BIN >/dev/null

# The first member's data spoilt from its middle on.
python3 - <<'PY'
import struct
d = bytearray(open("a.arq", "rb").read())
at = d.find(b"\x67\x57\x04\x01")
(n,) = struct.unpack_from("<H", d, at + 6)
fixed = at + 8 + n
packed, = struct.unpack_from("<I", d, fixed + 10)
extra, = struct.unpack_from("<H", d, fixed + 31)
data = fixed + 33 + extra
for i in range(data + packed // 2, data + packed, 11):
    d[i] ^= 0x5A
open("bad.arq", "wb").write(d)
PY


jobs_alike extract x ../a.arq
cmp -s tree/BIG.TXT out1/BIG.TXT || fail "BIG.TXT differs from its source"
cmp -s tree/BIG.BIN out8/BIG.BIN || fail "BIG.BIN differs from its source"
jobs_alike extract-text x --text ../a.arq
jobs_alike extract-damaged x ../bad.arq
jobs_alike stdout x -p ../a.arq
jobs_alike test t ../a.arq
jobs_alike test-damaged t ../bad.arq

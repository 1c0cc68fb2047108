# Members expanded on several jobs: extract and test print the same lines,
# exit the same way and leave the same tree with -j 1, -j 2 and -j 8, also
# over damaged members and an existing file that is not replaced.
. "$CLI/common.sh"

python3 - <<'PY'
import os, random
r = random.Random(13)
words = [b"setup ", b"disk ", b"archive ", b"member\n", b"the ", b"of "]
for i in range(120):
    d = "tree/D%d" % (i % 5) if i % 3 == 0 else "tree"
    os.makedirs(d, exist_ok=True)
    n = [0, 50, 3000, 40000, 120000][i % 5] + i
    if i % 2:
        data = b"".join(r.choice(words) for _ in range(n // 4 + 1))[:n]
    else:
        data = bytes(r.getrandbits(8) for _ in range(min(n, 5000)))
    open("%s/F%03d.%s" % (d, i, "TXT" if i % 2 else "BIN"), "wb").write(data)
PY
arq add -q -j 1 a.arq -r tree >/dev/null

# Two members' data spoilt in the middle of the archive.
python3 - <<'PY'
import struct
d = bytearray(open("a.arq", "rb").read())
at, k = 0, 0
while True:
    at = d.find(b"\x67\x57\x04\x01", at)
    (n,) = struct.unpack_from("<H", d, at + 6)
    if n == 0:
        break
    fixed = at + 8 + n
    packed, = struct.unpack_from("<I", d, fixed + 10)
    extra, = struct.unpack_from("<H", d, fixed + 31)
    data = fixed + 33 + extra
    if k in (40, 77) and packed > 10:
        d[data + packed // 2] ^= 0x21
    k += 1
    at = data + packed
open("bad.arq", "wb").write(d)
PY

# An existing file in every destination: its question is answered alike.
prepare_out() {
  mkdir -p "$1/TREE/D3"
  echo old >"$1/TREE/D3/F003.TXT"
}

jobs_alike extract x ../a.arq
jobs_alike extract-damaged x ../bad.arq
jobs_alike test t ../a.arq
jobs_alike test-damaged t ../bad.arq
jobs_alike extract-some x ../a.arq 'TREE/F0?1.*' 'TREE/D1/*'
cmp -s tree/F001.TXT out1/TREE/F001.TXT || fail "F001.TXT differs from its source"

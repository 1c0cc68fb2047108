# Files named one by one, as a shell's list of names gives them, are packed
# on every job across the names: the archive, the lines, the reports and the
# exit code are those of -j 1, with files over 1 MiB among them, a name that
# finds nothing, a name given twice, members replaced in an old archive, and
# where the jobs stand aside (a password, a spanned archive on disks).
. "$CLI/common.sh"

python3 - <<'PY'
import os, random
r = random.Random(16)
words = [b"setup ", b"disk ", b"archive ", b"member\n", b"the ", b"of ", b".TH "]
def text(n):
    return b"".join(r.choice(words) for _ in range(n // 4 + 1))[:n]
os.makedirs("list", exist_ok=True)
for i in range(40):
    n = [0, 70, 5000, 90000, 400000][i % 5] + 37 * i
    data = text(n) if i % 3 else bytes(r.getrandbits(8) for _ in range(min(n, 30000)))
    ext = ["BIN", "TXT", "TXT", "ZIP"][i % 4]
    open("list/F%02d.%s" % (i, ext), "wb").write(data)
open("list/BIG.TXT", "wb").write(text(3 << 19))
open("list/EDGE.TXT", "wb").write(text(1 << 20))
for d in ("deep", "deep/a", "deep/a/b"):
    os.makedirs(d, exist_ok=True)
    for k in range(3):
        open("%s/S%d.TXT" % (d, k), "wb").write(text(20000 + 9000 * k))
PY
echo secret >pw
for f in list/* deep/*/*; do [ -f "$f" ] && touch -d '2024-05-01 12:00' "$f"; done
names=()
for f in list/*; do names+=("../$f"); done

jobs_alike list add a.arq "${names[@]}" ../list/NONE.TXT ../list/F02.TXT
arq add -q -j 1 old.arq list/F0* list/EDGE.TXT >/dev/null
prepare_out() { cp old.arq "$1/a.arq"; }
jobs_alike replace add a.arq ../list/F1* ../list/F0* ../list/BIG.TXT
unset -f prepare_out
jobs_alike recursive add -r a.arq ../deep/a ../list/F22.TXT ../deep ../list/F23.ZIP
jobs_alike encrypted add --encrypt --password-file ../pw a.arq "${names[@]}"
jobs_alike spanned add a.arq "${names[@]}" --volume-size 362000 --volumes disks

# A spanned archive written as disk images: a tree larger than one 360K disk
# goes over several disk directories, every disk within its capacity, and
# reads back whole from the first disk; a missing disk without a terminal
# to ask on ends the run as damaged; sizes below the smallest disk, unknown
# sizes and an existing set are refused.
. "$CLI/common.sh"

python3 - <<'PY'
import os, random
r = random.Random(16)
os.makedirs("TREE/SUB", exist_ok=True)
for name, size in (("TREE/A.BIN", 400000), ("TREE/SUB/B.BIN", 300000), ("TREE/D.BIN", 200000)):
    open(name, "wb").write(bytes(r.getrandbits(8) for _ in range(size)))
open("TREE/SUB/C.TXT", "w").write("".join(f"line {i}\n" for i in range(20000)))
PY

arq add -q -r SET.ARQ TREE --volume-size 360K --volumes DISKS
echo "disks: $(ls DISKS | tr '\n' ' ')"
for d in DISKS/disk*; do
  [ "$(stat -c %s "$d/SET.ARQ")" -le 362496 ] || fail "$d holds more than the disk"
done
[ ! -e SET.ARQ ] || fail "an archive was left outside the disks"

arq extract -q DISKS/disk1/SET.ARQ -d OUT
same_tree TREE OUT/TREE
echo "== list"
arq list DISKS/disk1/SET.ARQ | tail -n 1
arq list DISKS/disk1/SET.ARQ 'C.TXT' | grep -c C.TXT
echo "== test"
arq test DISKS/disk1/SET.ARQ | tail -n 1

echo "== a member on a later disk, picked by name"
expect_exit 0 arq extract -q DISKS/disk1/SET.ARQ D.BIN -d LATER
cmp TREE/D.BIN LATER/TREE/D.BIN || fail "D.BIN differs"
expect_exit 0 arq test -q DISKS/disk1/SET.ARQ 'd.bin'

echo "== a missing disk"
mv DISKS/disk2 DISKS/elsewhere
expect_exit 2 arq extract -q DISKS/disk1/SET.ARQ -d PART
expect_exit 2 arq list DISKS/disk1/SET.ARQ >/dev/null
expect_exit 2 arq test -q DISKS/disk1/SET.ARQ
mv DISKS/elsewhere DISKS/disk2

echo "== refused"
expect_exit 3 arq add -q SMALL.ARQ TREE/D.BIN --volume-size 100K --volumes SMALL
expect_exit 3 arq add -q SMALL.ARQ TREE/D.BIN --volume-size 361999 --volumes SMALL
expect_exit 3 arq add -q SMALL.ARQ TREE/D.BIN --volume-size 1.3M --volumes SMALL
[ ! -e SMALL ] || fail "a refused size made disks"
expect_exit 4 arq add -q set.arq TREE/D.BIN --volume-size 720K --volumes DISKS
arq list DISKS/disk1/SET.ARQ | tail -n 1

echo "== one disk is enough"
arq add -q ONE TREE/SUB/C.TXT --volume-size 1.44M --volumes ONE
ls ONE ONE/disk1
arq test -q ONE/disk1/ONE.ARQ

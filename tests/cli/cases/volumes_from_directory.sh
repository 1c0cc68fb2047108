# A disk set is also read from its first disk's directory, as from the
# volume file in it, by list, test and extract. A disk1 directory without an archive, or with several, is
# refused (exit 4) naming what it found; any other directory stays "is a
# directory".
. "$CLI/common.sh"
python3 - <<'PY'
import os, random
r = random.Random(7)
os.makedirs("TREE", exist_ok=True)
open("TREE/BIG.BIN", "wb").write(bytes(r.getrandbits(8) for _ in range(500000)))
open("TREE/SMALL.TXT", "w").write("small\n")
PY
arq add -q -r SET.ARQ TREE --volume-size 360K --volumes DISKS
echo "disks: $(ls DISKS | tr '\n' ' ')"

echo "== the directory stands for the file"
for disk in DISKS/disk1 DISKS/disk1/; do
  arq list "$disk" | tail -1
  arq test "$disk" | tail -1
done
mv DISKS/disk1 DISKS/DISK1
arq test DISKS/DISK1 | tail -1
mv DISKS/DISK1 DISKS/disk1
arq extract -q DISKS/disk1 -d OUT
same_tree TREE OUT/TREE
(cd DISKS/disk1 && arq list . BIG.BIN | tail -1)
echo "== other files on the disk do not count"
echo "read me" > DISKS/disk1/README.TXT
arq list DISKS/disk1 | tail -1

echo "== refused"
cp DISKS/disk1/SET.ARQ DISKS/disk1/COPY.ARQ
expect_exit 4 arq list DISKS/disk1
expect_exit 4 arq extract DISKS/disk1 -d OUT2
rm DISKS/disk1/*.ARQ
expect_exit 4 arq test DISKS/disk1
mkdir elsewhere && cp DISKS/disk2/SET.ARQ elsewhere/
expect_exit 4 arq list elsewhere
[ ! -e OUT2 ] || fail "a refused set made its destination"

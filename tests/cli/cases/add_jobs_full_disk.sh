# A disk that fills up while a list of names is added with several jobs:
# the run ends at the member it ends at with -j 1, with the same report and
# exit code, and the disk is left as -j 1 leaves it. The file system is a
# 256 KiB tmpfs in a mount namespace of the test's own; where no such
# namespace can be had the case is skipped.
. "$CLI/common.sh"

in_mount_namespace "a small file system"

python3 - <<'PY'
import os, random
r = random.Random(7)
os.makedirs("list", exist_ok=True)
for i in range(30):
    n = 20000 + 3000 * i
    data = bytes(r.getrandbits(8) for _ in range(n // 2)) + b"member of a list\n" * (n // 34)
    open("list/F%02d.BIN" % i, "wb").write(data)
PY
mkdir small
mount -t tmpfs -o size=256k tmpfs small
names=()
for f in list/*; do names+=("../$f"); done
jobs_alike full add -q ../small/a.arq "${names[@]}"
ls -A small

# Jobs write members ahead on the file system of the output directory; a
# member whose directory is another file system (one mounted inside the
# output) is written the usual way, with the same bytes, time and mode as
# with -j 1, and nothing written ahead is left on either. The mount is in a
# namespace of the test's own; where none can be had the case is skipped.
. "$CLI/common.sh"

in_mount_namespace "a file system mounted inside the output"

python3 - <<'PY'
import os, random
r = random.Random(9)
os.makedirs("tree/SUB")
for name in ("A.BIN", "SUB/B.BIN", "SUB/C.BIN", "D.BIN"):
    open("tree/" + name, "wb").write(bytes(r.getrandbits(8) for _ in range(150000)))
    os.utime("tree/" + name, (836470800, 836470800))
PY
arq add -q -j 1 x.arq -r tree > /dev/null
for jobs in 1 4; do
  echo "== -j $jobs"
  mkdir -p "out$jobs/TREE/SUB"
  mount -t tmpfs tmpfs "out$jobs/TREE/SUB"
  arq extract -q -j "$jobs" x.arq -d "out$jobs"
  echo "exit $?"
  (cd "out$jobs" && ls -A -R && stat -c '%n %s %Y' TREE/*.BIN TREE/SUB/*.BIN)
  for f in A.BIN SUB/B.BIN SUB/C.BIN D.BIN; do cmp "out$jobs/TREE/$f" "tree/$f" || echo "differs: $f"; done
done

# A disk that fills up while jobs write the members ahead of the loop: the
# room their files hold counts as free for the member in turn, and a write
# ahead that finds no room hands its space back, so -j 4 extracts the same
# members and stops at the same one, with the same words, as -j 1; nothing
# written ahead is left behind. The file systems are 512 KiB tmpfs in a
# mount namespace of the test's own; where none can be had the case is
# skipped.
. "$CLI/common.sh"

in_mount_namespace "small file systems"

python3 - <<'PY'
import os, random
r = random.Random(4)
os.makedirs("tree")
for i in range(1, 8):
    open("tree/M%d.BIN" % i, "wb").write(bytes(r.getrandbits(8) for _ in range(102400)))
PY
arq add -q -j 1 x.arq -r tree > /dev/null
for jobs in 1 4; do
  echo "== -j $jobs"
  mkdir "small$jobs"
  mount -t tmpfs -o size=512k tmpfs "small$jobs"
  status=0
  arq extract -q -j "$jobs" x.arq -d "small$jobs" > said 2>&1 || status=$?
  sed "s/small$jobs/small/g" said
  echo "exit $status"
  (cd "small$jobs" && ls -A -R)
  for f in "small$jobs"/TREE/*; do cmp "$f" "tree/$(basename "$f")" || echo "differs: $f"; done
done

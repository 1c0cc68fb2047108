# A disk that fills up during an extraction: each member is checked against
# the free space the members before it left, however little time lies
# between them, so the second one is refused before anything of it is
# written instead of being cut short by a failed write. The file system is a
# 64 KiB tmpfs in a mount namespace of the test's own; where no such
# namespace can be had the case is skipped.
. "$CLI/common.sh"

in_mount_namespace "a small file system"

mkdir small
mount -t tmpfs -o size=64k tmpfs small
python3 -c 'import subprocess, sys; subprocess.run([sys.executable, sys.argv[1], "x.arq",
  "A.BIN=" + "a" * 40000, "B.BIN=" + "b" * 40000, "C.TXT=small"], check=True)' "$CLI/make_archive.py"
expect_exit 2 arq extract -q x.arq -d small
ls small

# Failures on a full and on a read-only file system name the file and the
# system's reason. Both file systems are mounted in a mount namespace of
# the test's own (a 64 KiB tmpfs, a read-only bind mount); where no such
# namespace can be had the case is skipped.
. "$CLI/common.sh"

in_mount_namespace "a full and a read-only file system"

mkdir full src ro
mount -t tmpfs -o size=64k tmpfs full
echo plain > a.txt
arq add -q src/x.arq a.txt
mount --bind src ro
mount -o remount,bind,ro ro

echo "== a member that outgrows the free space as it is written"
# Line ends converted to CR LF double the member on the way: the free-space
# check before it passes, the write fails.
python3 -c 'import subprocess, sys; subprocess.run([sys.executable, sys.argv[1], "lf.arq", "--host", "3",
  "LINES.TXT=" + "\n" * 40000], check=True)' "$CLI/make_archive.py"
expect_exit 2 arq extract -q --text lf.arq -d full
ls -A full

echo "== extracting into a read-only directory"
expect_exit 1 arq extract -q ro/x.arq -d ro
echo "== changing an archive in a read-only directory"
expect_exit 4 arq add -q ro/x.arq a.txt
expect_exit 4 arq delete -q ro/x.arq A.TXT
echo "== a read-only temporary directory"
TMPDIR=$PWD/ro expect_exit 4 arq test -q src/x.arq

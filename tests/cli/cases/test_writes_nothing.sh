# `test` only expands each member to check it: nothing is written, so a
# temporary directory on a full file system tests members of any size. The
# file system is a 64 KiB tmpfs in a mount namespace of the test's own;
# where no such namespace can be had the case is skipped.
. "$CLI/common.sh"

in_mount_namespace "a full file system"

mkdir docs
python3 -c 'open("docs/BIG.TXT", "w").write("all work and no play\n" * 50000)'
echo small >docs/SMALL.TXT
arq add -q big.arq -r docs
mkdir full
mount -t tmpfs -o size=64k tmpfs full
TMPDIR=$PWD/full arq test big.arq
[ -z "$(ls -A full)" ] || fail "test left something in its temporary directory: $(ls -A full)"

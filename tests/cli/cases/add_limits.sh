# A file of 4 GiB or more does not fit a member's 32-bit size: it is named
# with the limit and left out before anything is written (exit 1), the
# other files are added. Sparse files: nothing of them is read.
. "$CLI/common.sh"
names() { arq list "$1" | sed '1,2d' | head -n -2 | awk '{ print $NF }'; }
truncate -s 4G big.bin
echo small > small.txt

echo "== beside a file that fits"
expect_exit 1 arq add big.arq big.bin small.txt
names big.arq
echo "== alone: no archive"
expect_exit 1 arq add -q alone.arq big.bin
[ ! -e alone.arq ] || fail "an archive was made"
echo "== in a tree, and through a pattern"
mkdir tree
truncate -s 5G tree/huge.bin
echo x > tree/x.bin
expect_exit 1 arq add -q -r tree.arq tree
expect_exit 1 arq add -q pattern.arq 'tree/*.bin'
names tree.arq
names pattern.arq
echo "== on disks"
expect_exit 1 arq add -q disks.arq big.bin small.txt --volume-size 1.44M --volumes vol
ls vol/disk1

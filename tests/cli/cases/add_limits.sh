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

echo "== an archive past 2 GiB is never written"
echo old > OLD.TXT
arq add -q two.arq OLD.TXT
cp two.arq two.before
# Packed types are stored as they are, so this one cannot fit; refused
# before any of it is written.
truncate -s 2500M BIG.ZIP
expect_exit 2 arq add two.arq BIG.ZIP small.txt
cmp two.arq two.before || fail "the old archive changed"
expect_exit 2 arq add -q new.arq BIG.ZIP
[ ! -e new.arq ] || fail "a new archive was made"
# Two files that fit alone but not together: this writes gigabytes, so it
# runs only when asked for.
if [ -n "${ARQ_LARGE_TESTS:-}" ]; then
  head -c 1200M /dev/urandom > r1.bin
  cp r1.bin r2.bin
  expect_exit 2 arq add -q two.arq r1.bin r2.bin 2> large.err
  grep -q 'would pass the 2 GiB limit' large.err || fail "not reported as the limit"
  cmp two.arq two.before || fail "the old archive changed"
  arq add -q two.arq r1.bin
  expect_exit 2 arq add -q two.arq r2.bin 2> large.err
  grep -q 'would pass the 2 GiB limit' large.err || fail "not reported as the limit"
  arq test -q two.arq
  rm -f r1.bin r2.bin
fi

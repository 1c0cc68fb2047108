# The engine ends its walk the same way at a clean end and at damage; arq
# tells them apart. A cut-off archive or junk where a header should be is
# exit 2 for list, test and extract. An archive that ends right behind a
# member without an end record may have been cut there: list, test and
# extract all say so (exit 1), and the members read are still good.
. "$CLI/common.sh"

echo "== cut inside a member's data"
head -c 30000 "$VECTORS/files/basic-mixed.arq" > cut-data.arq
expect_exit 2 arq list cut-data.arq
expect_exit 2 arq test cut-data.arq
echo "== cut inside a header"
python3 "$CLI/make_archive.py" whole.arq A.TXT=first B.TXT=second
head -c 70 whole.arq > cut-header.arq
expect_exit 2 arq list cut-header.arq
expect_exit 2 arq extract -q cut-header.arq -d out
[ "$(cat out/A.TXT)" = first ] || fail "the member before the damage is missing"

echo "== no end record: cut at a member boundary"
python3 "$CLI/make_archive.py" noend.arq --no-end A.TXT=first B.TXT=second
expect_exit 1 arq list noend.arq
expect_exit 1 arq test noend.arq
expect_exit 1 arq extract -q noend.arq -d boundary
[ "$(cat boundary/B.TXT)" = second ] || fail "the last member before the cut is missing"
expect_exit 1 arq list --json noend.arq > noend.json 2> /dev/null
grep '"end"' noend.json
echo "== no end record, junk behind"
python3 "$CLI/make_archive.py" junk.arq --no-end --trailing 100 A.TXT=first
expect_exit 2 arq list junk.arq
expect_exit 2 arq test junk.arq
echo "== junk behind an end record is not read"
python3 "$CLI/make_archive.py" tail.arq --trailing 100 A.TXT=first
arq test -q tail.arq

# The engine ends its walk the same way at a clean end and at damage; arq
# tells them apart. A cut-off archive or junk where a header should be is
# exit 2 for list, test and extract; an archive without an end record that
# simply ends is fine.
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

echo "== no end record, clean end"
python3 "$CLI/make_archive.py" noend.arq --no-end A.TXT=first B.TXT=second
arq list noend.arq
arq test noend.arq
echo "== no end record, junk behind"
python3 "$CLI/make_archive.py" junk.arq --no-end --trailing 100 A.TXT=first
expect_exit 2 arq list junk.arq
expect_exit 2 arq test junk.arq
echo "== junk behind an end record is not read"
python3 "$CLI/make_archive.py" tail.arq --trailing 100 A.TXT=first
arq test -q tail.arq

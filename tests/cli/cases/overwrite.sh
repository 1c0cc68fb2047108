# Extracting over an existing tree: without a terminal and without a choice
# nothing is replaced and each kept file is named on stderr (exit 1);
# --no-overwrite keeps them quietly as the user's own choice (exit 0);
# --overwrite replaces them. Members that are not there yet are extracted
# in every case; a read-only target is skipped, never replaced.
. "$CLI/common.sh"
archive="$VECTORS/files/basic-mixed.arq"
expect="$VECTORS/expect/basic-stored-and-compressed"

arq extract -q "$archive" -d out
echo changed > out/PACK/GUIDE.TXT
rm out/PACK/NOISE.BIN

echo "== no terminal, no choice"
expect_exit 1 arq extract "$archive" PACK/ -d out
[ "$(cat out/PACK/GUIDE.TXT)" = changed ] || fail "GUIDE.TXT was replaced"
cmp -s out/PACK/NOISE.BIN "$expect/PACK/NOISE.BIN" || fail "NOISE.BIN missing"

echo "== --no-overwrite"
rm out/PACK/NOISE.BIN
arq extract "$archive" PACK/ -d out --no-overwrite
[ "$(cat out/PACK/GUIDE.TXT)" = changed ] || fail "GUIDE.TXT was replaced"

echo "== --overwrite"
arq extract "$archive" PACK/ -d out --overwrite
same_tree "$expect" out

echo "== read-only target"
echo mine > out/PACK/TOOL.EXE
chmod a-w out/PACK/TOOL.EXE
expect_exit 1 arq extract "$archive" PACK/TOOL.EXE -d out --overwrite
[ "$(cat out/PACK/TOOL.EXE)" = mine ] || fail "the read-only TOOL.EXE was replaced"
chmod u+w out/PACK/TOOL.EXE

echo "== both choices at once"
expect_exit 3 arq extract "$archive" -d out --overwrite --no-overwrite 2>/dev/null

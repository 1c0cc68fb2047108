# The listing shows every header field the way it is stored: sizes, ratio,
# method, CRC-32, host code, flags and time; the archive is found behind a
# program image; a walk that ends at a newer member is reported, not taken
# for damage; patterns pick by directory too.
. "$CLI/common.sh"

arq list "$VECTORS/files/basic-mixed.arq"
echo "== package"
arq list "$VECTORS/files/package-basic.exe"
echo "== host 3 keeps case; encrypted members"
arq list "$VECTORS/files/text-host3.arq"
arq list "$VECTORS/files/crypt.arq"
echo "== unknown method"
arq list "$VECTORS/files/fail-method.arq"
echo "== newer engine"
(cd "$VECTORS/files" && expect_exit 1 arq list header-v32.arq)
echo "== patterns"
arq list "$VECTORS/files/basic-mixed.arq" 'pack/*.bin' NOTES.TXT
expect_exit 1 arq list "$VECTORS/files/basic-mixed.arq" 'STORE/*.EXE'

# `test` expands every member, gives each a verdict and sums up; a checksum
# failure or an unknown method is exit 2 (the members after it are still
# tested), a member it could not check is exit 1. Nothing is left in TMPDIR
# (the runner checks), and nothing is written where the user would see it.
. "$CLI/common.sh"

arq test "$VECTORS/files/basic-mixed.arq"
arq test -q "$VECTORS/files/package-basic.exe"
echo "== checksum"
expect_exit 2 arq test "$VECTORS/files/fail-checksum.arq"
echo "== unknown method"
expect_exit 2 arq test "$VECTORS/files/fail-method.arq"
echo "== newer engine"
(cd "$VECTORS/files" && expect_exit 1 arq test header-v32.arq)
echo "== encrypted, no password"
expect_exit 1 arq test "$VECTORS/files/crypt.arq"
echo "== encrypted, password from ARQ_PASSWORD"
ARQ_PASSWORD=Lantern-2468 arq test "$VECTORS/files/crypt.arq"
echo "== one pattern"
arq test "$VECTORS/files/basic-mixed.arq" 'PACK/T*'
[ -z "$(ls -A)" ] || fail "test wrote into the working directory: $(ls -A)"

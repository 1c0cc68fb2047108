# -q: existing files kept for want of a terminal to ask, or by
# --no-overwrite, are summed up in one line on stderr instead of a line
# each; the exit codes stay (1 without a choice, 0 with --no-overwrite).
# Without -q each kept file is named as before.
. "$CLI/common.sh"
archive="$VECTORS/files/basic-mixed.arq"

arq extract -q "$archive" -d out
rm out/PACK/NOISE.BIN
echo "== no terminal, no choice"
expect_exit 1 arq extract -q "$archive" -d out
cmp out/PACK/NOISE.BIN "$VECTORS/expect/basic-stored-and-compressed/PACK/NOISE.BIN"
echo "== --no-overwrite"
arq extract -q "$archive" -d out --no-overwrite
echo "== one file"
expect_exit 1 arq extract -q "$archive" PACK/TOOL.EXE -d out
echo "== without -q: a line each"
expect_exit 1 arq extract "$archive" 'STORE/*' -d out

# Bad usage is exit 3, an archive that cannot be opened exit 4. The archive
# is opened exactly as named: without an extension, beside a file whose
# name differs only in case, below a path longer than the engine's own
# path buffers; a missing NAME is looked for as NAME.arq.
. "$CLI/common.sh"
tiny="$VECTORS/files/basic-tiny.arq"

echo "== usage"
expect_exit 3 arq 2>/dev/null
expect_exit 3 arq frobnicate x 2>/dev/null
expect_exit 3 arq list 2>/dev/null
expect_exit 3 arq extract "$tiny" --bogus 2>/dev/null
arq --help | grep -q '^Exit codes:' || fail "--help lacks the exit codes"
arq extract --help | grep -q -- '--no-overwrite' || fail "extract --help lacks its options"

echo "== cannot open"
expect_exit 4 arq list missing.arq
mkdir adir
expect_exit 4 arq list adir
echo "just text" > notes.bin
expect_exit 4 arq list notes.bin
: > empty.arq
expect_exit 4 arq test empty.arq
expect_exit 4 arq extract "$tiny" -d notes.bin

echo "== names"
cp "$tiny" noext
arq list noext | tail -1
cp "$tiny" tiny.arq
arq list tiny | tail -1
mkdir Twin TWIN
python3 "$CLI/make_archive.py" Twin/a.arq LOWER.TXT=lower
python3 "$CLI/make_archive.py" TWIN/A.ARQ UPPER.TXT=upper
arq list Twin/a.arq | grep -o 'LOWER.TXT\|UPPER.TXT'
deep=$(printf 'directory-%02d/' $(seq 1 30))
mkdir -p "$deep"
cp "$tiny" "$deep/tiny.arq"
arq test -q "$deep/tiny.arq"
arq extract -q "$deep/tiny.arq" -d "$deep/out"
ls "$deep/out" | wc -l

# `arq package --from` puts an old package's preamble and archive behind the
# launcher built here: the result runs with "-d" and expands exactly the
# old package's tree, and `arq info` reads the fields the old package had.
# It works in place, and refuses what is not a package or a launcher that
# already holds a package.
. "$CLI/common.sh"
old="$VECTORS/files/package-basic.exe"
launcher="$(dirname "$ARQ")/stub16"
# Problems on stderr, without the paths and sizes of this machine.
errors() { sed -e "s|$VECTORS|VECTORS|" -e 's/offset [0-9]*/offset N/' err.txt >&2; }

echo "== behind the launcher"
arq package --from "$old" -o basic.exe | sed -e "s|$VECTORS|VECTORS|"
arq info --json basic.exe > info.json
python3 - "$VECTORS/manifest.json" "$launcher" <<'PY'
import json, os, sys
case = next(c for c in json.load(open(sys.argv[1]))["cases"] if c["id"] == "package-basic")
want, got = case["preamble"], json.load(open("info.json"))
for field in ("total_size", "product", "prompt_enable", "dialog_title", "dialog_text", "setup_program", "arguments"):
    assert got[field] == want[field], (field, got[field], want[field])
assert got["prompt"] == (want["prompt_flag"] == 1)
assert got["preamble_offset"] == os.path.getsize(sys.argv[2]), got
print("info: the preamble fields of the manifest, the preamble right behind the launcher")
PY
mkdir launcher-tmp
export TMPDIR="$PWD/launcher-tmp"
STUB16_ANSWERS=yes STUB16_TRANSCRIPT="$PWD/run.log" ./basic.exe -d OUT
same_tree "$VECTORS/expect/package-basic" OUT
head -1 run.log

echo "== in place, and again from a package built here"
cp basic.exe again.exe
arq package --from again.exe -o again.exe > /dev/null
cmp basic.exe again.exe
echo "== not a package"
expect_exit 4 arq package --from "$VECTORS/files/basic-tiny.arq" -o x.exe 2> err.txt
errors
expect_exit 4 arq package --from missing.exe -o x.exe
echo "== a launcher that holds a package already"
expect_exit 4 arq package --from "$old" --stub basic.exe -o x.exe 2> err.txt
errors
[ ! -e x.exe ] || fail "a refused build wrote its output"

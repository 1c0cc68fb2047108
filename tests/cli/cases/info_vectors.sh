# `arq info` shows the sample package's preamble as the launcher reads it:
# every field the manifest lists, and where the preamble and the archive
# begin; for the payload alone the preamble is at offset 0.
. "$CLI/common.sh"
package="$VECTORS/files/package-basic.exe"

cp "$package" basic.exe
arq info basic.exe
arq info --json "$package" > info.json
python3 - "$VECTORS/manifest.json" <<'PY'
import json, sys
case = next(c for c in json.load(open(sys.argv[1]))["cases"] if c["id"] == "package-basic")
want, got = case["preamble"], json.load(open("info.json"))
for field in ("total_size", "product", "prompt_enable", "dialog_title", "dialog_text", "setup_program", "arguments"):
    assert got[field] == want[field], (field, got[field], want[field])
assert got["prompt"] == (want["prompt_flag"] == 1) and got["preamble_offset"] == want["offset"], got
assert got["archive_offset"] > got["preamble_offset"], got
print("json: as in the manifest")
PY
arq info --json "$VECTORS/files/package-basic.exe.payload" | grep -E '"(preamble|archive)_offset"'

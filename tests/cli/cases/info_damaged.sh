# `arq info` on hand-made preambles: control characters never reach the
# terminal raw, 8-bit texts are Latin-1 in JSON, the prompt follows the
# launcher's "false" rule, and a preamble the launcher would refuse is
# exit 2 with the launcher's own reason; a file without one exit 4.
. "$CLI/common.sh"

python3 - <<'PY'
import struct
def string(s):
    return struct.pack("<H", len(s)) + s
def preamble(product=b"Prod", enable=b"TRUE", title=b"Title", text=b"Text", program=b"SETUP.EXE",
             arguments=b"", total=1234, image=b"MZ" + bytes(98)):
    return image + bytes([0x67, 0x57, 4, 2]) + struct.pack("<I", total) + b"".join(
        string(s) for s in (product, enable, title, text, program, arguments))
cases = {
    "controls.exe": preamble(product=b"Caf\xe9 1.0", title=b"Setup\x1b[2J", text=b"one\ntwo\ttab\r\n",
                             arguments=b"/bell\x07"),
    "notfalse.exe": preamble(enable=b"not FaLsE"),
    "no.exe": preamble(enable=b"no"),
}
for name, data in cases.items():
    open(name, "wb").write(data)
good = preamble()
open("noargs.exe", "wb").write(good[:-2])                       # ends after the setup program
open("cut-total.exe", "wb").write(good[:100 + 6])               # inside the total size
open("cut-product.exe", "wb").write(good[:100 + 8 + 4])         # inside the product's text
open("empty-title.exe", "wb").write(preamble(title=b""))
open("empty-program.exe", "wb").write(preamble(program=b""))
open("plain.exe", "wb").write(b"MZ" + bytes(500))
PY

echo "== control characters and 8-bit text"
arq info controls.exe
arq info --json controls.exe | python3 -c '
import json, sys
d = json.load(sys.stdin)
print(d["product"], repr(d["dialog_title"]), repr(d["dialog_text"]), repr(d["arguments"]), d["archive_offset"])'
echo "== the prompt"
for f in notfalse.exe no.exe; do arq info "$f" | grep '^Prompt:'; done
arq info noargs.exe | grep '^Arguments:'

echo "== refused preambles" >&2
for f in cut-total.exe cut-product.exe empty-title.exe empty-program.exe; do
  expect_exit 2 arq info "$f"
done
expect_exit 4 arq info plain.exe
expect_exit 4 arq info missing.exe

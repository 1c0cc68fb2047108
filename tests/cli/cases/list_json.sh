# `list --json` gives every member's header fields as the manifest records
# them (names in archive form, upper-cased unless host code 3), the CRC-32
# the stored bytes really have, and how the walk ended. Names that are not
# UTF-8 still make a valid document; control characters never reach a
# terminal raw from the table.
. "$CLI/common.sh"

python3 - "$VECTORS" <<'PY'
import json, os, subprocess, sys, zlib
vectors = sys.argv[1]
methods = {1: "stored", 2: "compressed"}
seen = set()
for c in json.load(open(os.path.join(vectors, "manifest.json")))["cases"]:
    if c["file"] in seen:
        continue
    seen.add(c["file"])
    run = subprocess.run([os.environ["ARQ"], "list", "--json", os.path.join(vectors, "files", c["file"])],
                         capture_output=True)
    try:
        doc = json.loads(run.stdout)
    except ValueError:
        sys.exit(f"{c['file']}: exit {run.returncode}, no JSON document: {run.stdout[:200]!r} {run.stderr[:400]!r}")
    walk = (c.get("walk_end") or {}).get("code", -10)
    want_members = [m for m in c["members"] if "method" in m or m["outcome"] != "not-reached"]
    if walk == -9:
        want_members = [m for m in c["members"] if m["outcome"] == "extracted"]
    got = doc["members"]
    assert [g["name"] for g in got] == [m["path"] for m in want_members], (c["id"], got)
    for g, m in zip(got, want_members):
        where = f'{c["id"]} {m["path"]}'
        assert g["size"] == m["original_size"], where
        assert g["method"] == methods.get(m["method"], "unknown") and g["method_code"] == m["method"], where
        assert g["host"] == m["host"] and g["time"] == m["time"] and g["mode"] == int(m["mode"], 16), where
        flags = g["flags"]
        assert [flags["text"], flags["binary"], flags["encrypted"], flags["continues"]] == \
            [bool(m["flags"] & b) for b in (1, 2, 4, 8)], where
        assert len(g["crc32"]) == 8 and int(g["crc32"], 16) >= 0, where
        plain = m["method"] == 1 and not flags["encrypted"] and "raw_sha256" not in m
        if plain and m["outcome"] == "extracted":
            data = open(os.path.join(vectors, m["expect_file"]), "rb").read()
            assert g["crc32"] == "%08x" % zlib.crc32(data), where
            assert g["packed"] == len(data), where
    assert doc["total"]["members"] == len(got)
    assert doc["total"]["size"] == sum(g["size"] for g in got)
    assert doc["end"] == {-10: "end-record", -9: "newer-engine"}[walk], (c["id"], doc["end"])
    assert run.returncode == (1 if walk == -9 else 0), (c["id"], run.returncode)
    print(c["file"], len(got), "members,", doc["end"])
PY

echo "== 8-bit and control characters in names"
python3 "$CLI/make_archive.py" names.arq 'CAF\xc9.TXT=latin' 'BELL\x07\x1b[2J.TXT=ctl'
arq list --json names.arq | python3 -c 'import json,sys; print([m["name"] for m in json.load(sys.stdin)["members"]])'
arq list names.arq | grep -a BELL

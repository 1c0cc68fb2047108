# The preamble's total size (where the launcher's gauge reaches 100 %)
# follows the members through `arq add` and `arq delete` on a package: it
# is the sum of the members' sizes, as `arq package` counts the tree, and
# the rest of the preamble stays as it was.
. "$CLI/common.sh"
mkdir -p tree/DISK1 tree/DATA
printf 'setup' > tree/DISK1/SETUP.EXE
head -c 30000 /dev/zero | tr '\0' 'x' > tree/DATA/BIG.DAT
printf 'small' > tree/DATA/SMALL.DAT
arq package -o pkg.exe --tree tree --setup 'DISK1\SETUP.EXE' --title 'T' --text 'Go?' > /dev/null

# The total size against the members' sum; the fields but the total.
check() {
  arq info --json pkg.exe > info.json
  arq list --json pkg.exe > list.json
  python3 - <<'PY'
import json
info, listing = json.load(open("info.json")), json.load(open("list.json"))
assert info["total_size"] == listing["total"]["size"], (info["total_size"], listing["total"])
print("total size", info["total_size"], "= the members' sizes")
fields = {k: v for k, v in info.items() if k not in ("total_size", "package")}
try:
    before = json.load(open("fields.json"))
    assert fields == before, (fields, before)
except FileNotFoundError:
    json.dump(fields, open("fields.json", "w"))
PY
}
check

echo "== add a new member and replace one with a longer file"
mkdir src src/DATA
printf 'new member' > src/NEW.TXT
head -c 1000 /dev/zero | tr '\0' 's' > src/DATA/SMALL.DAT
(cd src && arq add -q ../pkg.exe NEW.TXT DATA/SMALL.DAT)
check

echo "== delete, then run: the gauge ends at 100 %"
arq delete -q pkg.exe DATA/BIG.DAT
check
mkdir launcher-tmp
STUB16_ANSWERS=yes STUB16_TRANSCRIPT="$PWD/run.log" TMPDIR="$PWD/launcher-tmp" ./pkg.exe -d OUT
grep '^gauge' run.log | tail -1

echo "== delete every member"
arq delete -q pkg.exe '*'
check

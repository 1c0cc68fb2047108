# The demo package as the README's first command builds it: examples/demo
# packed by scripts/demo_package.sh with `arq package`, the native demo
# setup program in place of Disk1/setup.exe and the preamble fields of
# package.json. Run through ./run (also from a copy without execute
# permission), it asks, expands, runs its setup program and cleans up.
. "$CLI/common.sh"
root="$CLI/../.."
bin="$(dirname "$ARQ")"
[ -x "$bin/demo-setup" ] || fail "demo-setup is not built beside arq"

bash "$root/scripts/demo_package.sh" "$bin" demo/kyrrel-demo.exe | sed -e 's/[0-9]* bytes packed to [0-9]*/N bytes packed to N/'
arq info --json demo/kyrrel-demo.exe > info.json
arq list --json demo/kyrrel-demo.exe > list.json
python3 - "$root/examples/demo/package.json" <<'PY'
import json, sys
want = json.load(open(sys.argv[1]))["preamble"]
got, listing = json.load(open("info.json")), json.load(open("list.json"))
for field in ("product", "prompt_enable", "dialog_title", "dialog_text", "setup_program", "arguments"):
    assert got[field] == want[field], (field, got[field], want[field])
assert got["total_size"] == listing["total"]["size"], (got["total_size"], listing["total"])
print("info: the fields of package.json; total size", "= the members' sizes")
PY

mkdir launcher-tmp
export TMPDIR="$PWD/launcher-tmp"
echo "== -d: the tree, with the demo setup program in place of the placeholder"
STUB16_ANSWERS=yes STUB16_TRANSCRIPT="$PWD/d.log" "$root/run" demo/kyrrel-demo.exe -d OUT
python3 - "$root/examples/demo" "$bin/demo-setup" <<'PY'
import os, sys
demo, setup = sys.argv[1], sys.argv[2]
def tree(top):
    return {os.path.relpath(os.path.join(d, f), top).upper(): open(os.path.join(d, f), "rb").read()
            for d, _, fs in os.walk(top) for f in fs}
want = tree(demo)
del want["README.MD"], want["PACKAGE.JSON"]
want["DISK1/SETUP.EXE"] = open(setup, "rb").read()
got = tree("OUT")
assert got == want, sorted(set(got) ^ set(want)) or [k for k in got if got[k] != want[k]]
print(len(got), "files as in examples/demo")
PY
[ -x OUT/DISK1/SETUP.EXE ] || fail "the setup program is not executable"

echo "== a run from a copy without execute permission"
cp demo/kyrrel-demo.exe plain.exe
chmod -x plain.exe
STUB16_ANSWERS=yes STUB16_TRANSCRIPT="$PWD/run.log" "$root/run" plain.exe > run.out
grep -E '^  (marker|done):' run.out | sed -e 's/, [0-9]* bytes//'
head -1 run.log
[ ! -x plain.exe ] || fail "./run changed the package's permissions"
left=$(ls -A "launcher-tmp/stub16-$(id -u)" | grep -v '\.lock$' || true)
[ -z "$left" ] || fail "left in the temporary directory: $left"

echo "== ./run usage" >&2
expect_exit 3 "$root/run"
expect_exit 4 "$root/run" missing.exe

# `arq package` builds a package from a tree that gives the tree back byte
# for byte: through `arq list` / `extract`, and run as a program with "-d"
# (no terminal: answers and transcript through the presenter's settings).
# Names beginning with "." are not packed, the total size is the tree's
# byte count, the prompt setting reaches the launcher, and the package
# file is put in place only when complete.
. "$CLI/common.sh"
launcher="$(dirname "$ARQ")/stub16"

python3 - <<'PY'
import os, random
random.seed(16)
files = {
    "tree/DISK1/SETUP.EXE": bytes(random.getrandbits(8) for _ in range(5000)),
    "tree/DISK1/SETUP.INI": b"[setup]\r\nrun=1\r\n",
    "tree/DISK1/EMPTY.DAT": b"",
    "tree/DATA/BIG.TXT": b"".join(b"line %d of the sample text\n" % i for i in range(4000)),
    "tree/DATA/NOISE.BIN": bytes(random.getrandbits(8) for _ in range(20000)),
    "tree/.GIT/CONFIG": b"never packed",
    "tree/DATA/.CACHE": b"never packed",
}
for path, data in files.items():
    os.makedirs(os.path.dirname(path), exist_ok=True)
    open(path, "wb").write(data)
PY
cp -R tree want
rm -rf want/.GIT want/DATA/.CACHE
packed() { sed -e 's/packed to [0-9]*/packed to N/'; }
offsets() { sed -e 's/\( at: *\)[0-9]*$/\1N/'; }

echo "== build"
arq package -o pkg.exe --tree tree --setup 'DISK1\SETUP.EXE' --args '/q /log' --title 'Sample Setup' \
  --text 'Install the sample?\n\nPress Yes.' | packed
[ -x pkg.exe ] || fail "the package is not executable"
ls -a | grep -q '^\.pkg\.exe\.' && fail "a temporary file was left beside the package"

echo "== info"
arq info pkg.exe | offsets
arq info --json pkg.exe > info.json
python3 - "$launcher" <<'PY'
import json, os, sys
doc = json.load(open("info.json"))
strings = [doc[k].encode("latin-1") for k in
           ("product", "prompt_enable", "dialog_title", "dialog_text", "setup_program", "arguments")]
total = sum(os.path.getsize(os.path.join(d, f)) for d, _, fs in os.walk("want") for f in fs)
assert doc["total_size"] == total, (doc["total_size"], total)
# The preamble stands right behind the launcher, the archive right behind it.
assert doc["preamble_offset"] == os.path.getsize(sys.argv[1]), doc
assert doc["archive_offset"] == doc["preamble_offset"] + 8 + sum(2 + len(s) for s in strings), doc
assert doc["prompt"] is True and doc["dialog_text"] == "Install the sample?\n\nPress Yes.", doc
print("json: fields, total size and offsets as written")
PY

echo "== list and extract"
arq list --json pkg.exe | python3 -c 'import json,sys; print([m["name"] for m in json.load(sys.stdin)["members"]])'
arq extract -q pkg.exe -d out
same_tree want out

echo "== run with -d"
mkdir launcher-tmp
export TMPDIR="$PWD/launcher-tmp"
# The launcher's engine upper-cases the directory it creates.
STUB16_ANSWERS=yes STUB16_TRANSCRIPT="$PWD/run.log" ./pkg.exe -d EXPANDED
same_tree want EXPANDED
[ -x EXPANDED/DISK1/SETUP.EXE ] || fail "the setup program lost its execute bit"
head -1 run.log
grep -qx 'gauge 1000 percent=100' run.log || fail "the gauge did not reach 100%"

echo "== --no-prompt: the launcher expands without asking"
arq package -o quiet.exe --tree tree --setup DISK1/SETUP.EXE --no-prompt --product 'Quiet 1.0' | packed
arq info quiet.exe | grep -E '^(Product|Prompt|Title|Text|Arguments):'
STUB16_ANSWERS=no STUB16_TRANSCRIPT="$PWD/quiet.log" ./quiet.exe -d QUIET
same_tree want QUIET
grep messagebox quiet.log && fail "a package without prompt asked"

echo "== a failed build leaves the old package as it was"
cp pkg.exe old.exe
expect_exit 3 arq package -o pkg.exe --tree tree --setup DISK1/MISSING.EXE --no-prompt 2>/dev/null
cmp pkg.exe old.exe
echo "== so does an interrupted one"
head -c 12000000 /dev/zero | tr '\0' 'a' > tree/DATA/LARGE.TXT
python3 -c 'import random; random.seed(1); open("tree/DATA/LARGE2.TXT","w").write("".join(random.choice("abcdefgh ") for _ in range(6000000)))'
launcher_size=$(stat -c %s "$launcher")
"$ARQ" package -o pkg.exe --tree tree --setup DISK1/SETUP.EXE --no-prompt > /dev/null 2> interrupted.err &
pid=$!
# Once the tree is being appended, the temporary file is longer than the launcher.
for _ in $(seq 3000); do
  temp=$(ls -a | grep '^\.pkg\.exe\.' || true)
  [ -n "$temp" ] && [ "$(stat -c %s "$temp" 2>/dev/null || echo 0)" -gt "$launcher_size" ] && break
  sleep 0.01
done
kill -INT "$pid"
status=0
wait "$pid" || status=$?
[ "$status" = 130 ] || fail "the interrupted build ended with $status"
cmp pkg.exe old.exe
ls -a | grep '^\.pkg\.exe\.' && fail "the interrupted build left its temporary file"
cat interrupted.err

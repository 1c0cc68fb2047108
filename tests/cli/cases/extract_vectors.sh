# Every sample archive extracts to exactly its expected tree: nothing
# missing, nothing extra (no temporary file), every byte right; the exit
# status follows the case's outcome.
. "$CLI/common.sh"

python3 - "$VECTORS/manifest.json" <<'PY' > cases.txt
import json, sys
for c in json.load(open(sys.argv[1]))["cases"]:
    walk = (c.get("walk_end") or {}).get("code")
    code = 2 if c["engine_result"] != 0 else (1 if walk == -9 else 0)
    print(c["id"], c["file"], int(c["options"]["text_conversion"]), c["options"]["password"] or "-", code)
PY

while read -r id file text password code; do
  options=()
  [ "$text" = 1 ] && options+=(--text)
  if [ "$password" != - ]; then
    printf '%s\n' "$password" > "pw-$id"
    options+=(--password-file "pw-$id")
  fi
  expect_exit "$code" arq extract -q "$VECTORS/files/$file" -d "out/$id" "${options[@]}" 2>/dev/null
  mkdir -p "out/$id"
  same_tree "$VECTORS/expect/$id" "out/$id"
  echo "$id: exit $code, tree as expected"
done < cases.txt

# The files carry their members' times, and programs (mode 0x81FF) can run.
python3 - "$VECTORS/manifest.json" <<'PY'
import json, os, sys
for c in json.load(open(sys.argv[1]))["cases"]:
    for m in c["members"]:
        if m["outcome"] != "extracted":
            continue
        path = os.path.join("out", c["id"], m["path"])
        st = os.stat(path)
        if int(st.st_mtime) != m["time"]:
            sys.exit(f"{path}: time {int(st.st_mtime)}, expected {m['time']}")
        if m["mode"] == "0x81FF" and not os.access(path, os.X_OK):
            sys.exit(f"{path}: not executable")
PY
echo "times and modes as stored"

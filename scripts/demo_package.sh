#!/usr/bin/env bash
# Builds the demo package from examples/demo with `arq package`: a staging
# copy of the tree, with the files that examples/demo/package.json names as
# placeholders replaced by the built programs, and the preamble fields that
# package.json lists.
#
#   bash scripts/demo_package.sh [BIN_DIR [OUT]]
#
# BIN_DIR holds arq, stub16 and demo-setup (default build/bin); OUT is the
# package to write (default build/demo/kyrrel-demo.exe).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=$(cd "${1:-$root/build/bin}" && pwd)
out=${2:-$root/build/demo/kyrrel-demo.exe}
demo=$root/examples/demo

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cp -R "$demo/." "$stage/tree"
rm -f "$stage/tree/package.json" "$stage/tree/README.md"

# package.json -> the substitutions, the executables and the arq options,
# NUL-separated so that no text needs quoting.
python3 - "$demo/package.json" "$stage/options" "$stage/substitute" <<'PY'
import json, sys
p = json.load(open(sys.argv[1]))
f = p["preamble"]
text = f["dialog_text"].replace("\\", "\\\\").replace("\n", "\\n")
options = ["--product", f["product"], "--setup", f["setup_program"], "--args", f["arguments"]]
if f["prompt_enable"].lower().find("false") >= 0:
    options += ["--no-prompt"]
else:
    options += ["--title", f["dialog_title"], "--text", text]
open(sys.argv[2], "w").write("".join(o + "\0" for o in options))
pairs = [(k, v) for k, v in p.get("substitute", {}).items()]
pairs += [(k, "") for k in p.get("executable", [])]
open(sys.argv[3], "w").write("".join(k + "\0" + v + "\0" for k, v in pairs))
PY

while IFS= read -r -d '' member && IFS= read -r -d '' built; do
  # "bin/demo-setup" names a program of the build.
  [ -n "$built" ] && cp "$bin/${built#bin/}" "$stage/tree/$member"
  chmod +x "$stage/tree/$member"
done < "$stage/substitute"

options=()
while IFS= read -r -d '' option; do options+=("$option"); done < "$stage/options"
mkdir -p "$(dirname "$out")"
"$bin/arq" package -o "$out" --tree "$stage/tree" --stub "$bin/stub16" "${options[@]}"

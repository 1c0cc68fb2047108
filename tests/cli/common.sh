# Helpers for the command-line test scripts (sourced).
set -eu -o pipefail

arq() { "$ARQ" "$@"; }

# expect_exit CODE COMMAND...: runs the command; the test fails unless it
# exits with CODE.
expect_exit() {
  local want=$1
  shift
  local got=0
  "$@" || got=$?
  if [ "$got" != "$want" ]; then
    echo "expected exit $want, got $got: $*" >&2
    exit 1
  fi
}

# same_tree EXPECTED ACTUAL: the trees hold the same files with the same bytes.
same_tree() {
  if ! diff -r "$1" "$2" >&2; then
    echo "trees differ: $1 $2" >&2
    exit 1
  fi
}

fail() {
  echo "$*" >&2
  exit 1
}

# Sample case fields from the manifest: case_field ID EXPRESSION (Python, on `c`).
case_field() {
  python3 - "$VECTORS/manifest.json" "$1" "$2" <<'PY'
import json, sys
m = json.load(open(sys.argv[1]))
c = next(c for c in m["cases"] if c["id"] == sys.argv[2])
print(eval(sys.argv[3]))
PY
}

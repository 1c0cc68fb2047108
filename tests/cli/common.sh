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

# jobs_alike NAME ARGS...: runs arq ARGS in out1, out2 and out8 with -j 1, 2
# and 8 (each directory made afresh, then handed to prepare_out when the case
# defines that function); output, reports, exit code and tree must not depend
# on the count. Prints a line on what -j 1 did.
jobs_alike() {
  local name=$1 j code
  shift
  for j in 1 2 8; do
    rm -rf "out$j"
    mkdir -p "out$j"
    if declare -F prepare_out >/dev/null; then prepare_out "out$j"; fi
    code=0
    (cd "out$j" && "$ARQ" "$@" -j "$j") >"$name.$j.out" 2>"$name.$j.err" </dev/null || code=$?
    echo "$code" >"$name.$j.code"
  done
  for j in 2 8; do
    cmp -s "$name.1.out" "$name.$j.out" || fail "$name: -j $j prints otherwise"
    cmp -s "$name.1.err" "$name.$j.err" || fail "$name: -j $j reports otherwise"
    cmp -s "$name.1.code" "$name.$j.code" || fail "$name: -j $j exits otherwise"
    same_tree out1 "out$j"
  done
  echo "$name: exit $(cat "$name.1.code"), $(find out1 -type f | wc -l) files, $(wc -l <"$name.1.out") lines"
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

# Runs the rest of the calling case in a mount namespace of its own (as its
# root), where it may mount small or read-only file systems; where no such
# namespace can be had the case is skipped. $1: what the file systems are for.
in_mount_namespace() {
  [ -n "${ARQ_IN_NAMESPACE:-}" ] && return 0
  if unshare -rm true 2> /dev/null; then
    ARQ_IN_NAMESPACE=1 exec unshare -rm bash "$0"
  fi
  echo "skipped: needs a mount namespace (unshare -rm) for $1" >&2
  exit 77
}

#!/usr/bin/env bash
# Replays a corpus with a temporary directory of its own, and fails when the
# replay fails or leaves anything in that directory.
#   replay_clean.sh REPLAY_PROGRAM CORPUS...
set -uo pipefail
program=$1
shift
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
TMPDIR=$tmp "$program" "$@" || exit 1
left=$(ls -A "$tmp")
if [[ -n $left ]]; then
  echo "left behind in the temporary directory: $left" >&2
  exit 1
fi

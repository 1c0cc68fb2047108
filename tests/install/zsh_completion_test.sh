#!/usr/bin/env bash
# The zsh completion for arq: it parses, and compinit takes it as the
# completion of arq from a directory on fpath, as share/zsh/site-functions is.
#
#   bash zsh_completion_test.sh SOURCE_DIR
set -euo pipefail
source_dir=$1
command -v zsh >/dev/null || { echo "zsh is not installed" >&2; exit 77; }
zsh -n "$source_dir/completions/_arq"
scratch=$(mktemp -d "${TMPDIR:-/tmp}/zsh-completion-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
got=$(HOME=$scratch zsh -f -c "fpath=('$source_dir/completions' \$fpath)
  autoload -Uz compinit && compinit -u -d '$scratch/zcompdump' && print -r -- \${_comps[arq]}")
[ "$got" = "_arq" ] || { echo "FAIL: compinit does not take _arq for arq (got '$got')" >&2; exit 1; }

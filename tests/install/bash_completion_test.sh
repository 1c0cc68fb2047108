#!/usr/bin/env bash
# The bash completion for arq, sourced on its own: a few completions as bash
# would ask for them, and every option that `arq COMMAND --help` shows is
# offered for that command and its short form.
#
#   bash bash_completion_test.sh SOURCE_DIR ARQ
set -uo pipefail
source_dir=$1
arq=$(realpath "$2")
# shellcheck source=/dev/null
source "$source_dir/completions/arq.bash" || exit 1
status=0

# complete WORD... : the completions of the last word.
complete_words() {
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMPREPLY=()
  _arq
  printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//'
}

expect() {  # expect WANTED WORD...
  local wanted=$1 got
  shift
  got=$(complete_words "$@")
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: completing '$*': wanted '$wanted', got '$got'" >&2
    status=1
  fi
}

scratch=$(mktemp -d "${TMPDIR:-/tmp}/completion-test-XXXXXX")
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" && mkdir outdir && touch old.arq setup.exe

expect "extract" arq ex
expect "delete" arq de
expect "l list" arq l
expect "--help --version" arq --
expect "--stdout" arq x --st
expect "--no-prompt" arq package --no
expect "--lowercase" arq extract setup.exe --lo
expect "old.arq" arq t ol
expect "outdir" arq x setup.exe -d o
expect "1.2M 1.44M" arq a new.arq --volume-size 1.
expect "" arq package --title ""

for pair in list:l test:t extract:x add:a delete:d package:package info:info; do
  command=${pair%%:*}
  for option in $("$arq" "$command" --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u); do
    for word in "$command" "${pair#*:}"; do
      offered=$(complete_words arq "$word" "$option")
      case " $offered " in
        *" $option "*) ;;
        *) echo "FAIL: arq $word: $option is not offered (got '$offered')" >&2; status=1 ;;
      esac
    done
  done
done
exit $status

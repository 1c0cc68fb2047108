#!/usr/bin/env bash
# The manual pages: groff reads them without a single warning, and arq.1
# documents every command and every option that `arq COMMAND --help` shows.
#
#   bash man_pages_test.sh SOURCE_DIR ARQ
set -euo pipefail
source_dir=$1
arq=$2
pages=("$source_dir/docs/man/arq.1" "$source_dir/docs/man/stub16.1")
status=0

if command -v groff >/dev/null; then
  for page in "${pages[@]}"; do
    warnings=$(groff -man -ww -z "$page" 2>&1) || true
    if [ -n "$warnings" ]; then
      echo "FAIL: groff warns about $(basename "$page"):" >&2
      echo "$warnings" >&2
      status=1
    fi
  done
else
  echo "groff is not installed: the pages are not typeset" >&2
fi

# Options as the page spells them: \- for each hyphen, font changes between words.
page_text=$(sed -e 's/\\-/-/g' -e 's/\\f[BIRP]/ /g' "${pages[0]}")
for command in list test extract add delete package info; do
  grep -q "^\.BR\? $command\b" <<<"$page_text" || { echo "FAIL: arq.1 lacks the command $command" >&2; status=1; }
  # Every option in the command's usage, e.g. "-p,--stdout" or "--text".
  for option in $("$arq" "$command" --help | grep -oE '(^|[ ,])--?[A-Za-z][A-Za-z0-9-]*' | tr -d ' ,' | sort -u); do
    grep -qE -- "(^|[^A-Za-z0-9-])$option([^A-Za-z0-9-]|$)" <<<"$page_text" ||
      { echo "FAIL: arq.1 does not document $command $option" >&2; status=1; }
  done
done
exit $status

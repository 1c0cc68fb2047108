# Habits from unzip, 7z and bsdtar: short forms of the commands, a short
# usage for "arq" alone or an unknown command, help that ends with examples
# and keeps the exit-code table in one place, "-d -" refused.
. "$CLI/common.sh"
tiny="$VECTORS/files/basic-tiny.arq"

echo "== short forms run their command"
for pair in list:l test:t; do
  arq "${pair%%:*}" "$tiny" > long.txt
  arq "${pair#*:}" "$tiny" > short.txt
  cmp -s long.txt short.txt || fail "arq ${pair#*:} differs from arq ${pair%%:*}"
  echo "${pair#*:}: $(tail -1 short.txt)"
done
arq extract -q "$tiny" -d long
arq x "$tiny" -d short | tail -1
same_tree long short
echo hello > note.txt
arq a own.arq note.txt
arq d own.arq note.txt

echo "== arq alone, an unknown command, an option before the command"
expect_exit 3 arq
for line in "frobnicate x" "--bogus" "-q"; do
  # shellcheck disable=SC2086
  expect_exit 3 arq $line 2> err.txt
  head -1 err.txt
  grep -q '^  extract, x  ' err.txt || fail "arq $line: no list of commands"
done
echo "== unknown options after the command: CLI11's message"
expect_exit 3 arq x "$tiny" -o out

echo "== help: examples at the end, exit codes once"
arq --help > top.txt
grep -c '^Exit codes:$' top.txt
for command in list l test extract add delete package info; do
  arq "$command" --help > help.txt
  [ "$(tail -1 help.txt)" = "Exit codes: see arq --help or man arq" ] || fail "$command --help ends: $(tail -1 help.txt)"
  ! grep -q '^  4 ' help.txt || fail "$command --help repeats the exit-code table"
  examples=$(sed -n '/^Examples:$/,/^$/p' help.txt | grep -c '^  arq ')
  [ "$examples" -ge 2 ] && [ "$examples" -le 3 ] || fail "$command --help shows $examples examples"
done

echo "== -d - is not a directory named -"
expect_exit 3 arq extract "$tiny" -d -
expect_exit 3 arq x "$tiny" --directory=-
[ ! -e ./- ] || fail "a directory named - was made"
mkdir dash && arq x -q "$tiny" -d ./dash/- && ls dash/- | wc -l

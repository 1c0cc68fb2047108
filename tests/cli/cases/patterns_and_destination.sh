# Patterns pick members by their last name part anywhere, or by directory
# when they name one; letter case does not matter; a pattern that picks
# nothing is reported (exit 1) and a malformed one is bad usage (exit 3).
# The destination keeps the user's spelling, also beside a directory whose
# name differs only in case.
. "$CLI/common.sh"
archive="$VECTORS/files/basic-mixed.arq"

echo "== *.txt anywhere"
arq extract -q "$archive" '*.txt' -d a
(cd a && find . -type f | sort)
echo "== a directory, and a literal with a directory"
arq extract -q "$archive" 'pack/*.bin' 'pack/tool.exe' -d b
(cd b && find . -type f | sort)
echo "== a literal is not taken from another directory"
python3 "$CLI/make_archive.py" two.arq 'OTHER/SAME.TXT=other' 'WANTED/SAME.TXT=wanted'
arq extract -q two.arq WANTED/SAME.TXT -d c
(cd c && find . -type f | sort)
[ "$(cat c/WANTED/SAME.TXT)" = wanted ] || fail "wrong SAME.TXT"
echo "== no match"
expect_exit 1 arq extract -q "$archive" NOSUCH.TXT -d d
echo "== bad pattern"
expect_exit 3 arq extract -q "$archive" '[A-' -d e
[ ! -e e ] || fail "a bad pattern still created the destination"

echo "== mixed case destination"
mkdir -p Mixed/CASE
arq extract -q "$archive" NOTES.TXT -d Mixed/Case/Dir
found=$(find Mixed -type f | sort)
if [ -n "${STUB16_WINE_TEMP:-}" ]; then
  # To a Windows program Case and CASE are one directory: the destination
  # goes into it, and the component made there keeps the spelling given.
  [ "$found" = Mixed/CASE/Dir/STORE/NOTES.TXT ] || fail "not extracted into Mixed/CASE/Dir: $found"
  found=Mixed/Case/Dir/STORE/NOTES.TXT
fi
echo "$found"

# extract -L makes the names the engine reads in upper case in lower case,
# directories and files alike; a member of host code 3 keeps the case it
# was stored with, and the destination keeps the user's spelling. A name
# that exists in another letter case is the same file: it goes through the
# existing-file handling, never overwritten silently and never doubled.
. "$CLI/common.sh"

python3 "$CLI/make_archive.py" dos.arq 'DOCS/GUIDE/INTRO.TXT=intro' 'README=readme' 'DOCS/NOTES.TXT=notes'
python3 "$CLI/make_archive.py" --host 3 unix.arq 'Src/Main.c=main' 'Makefile=make'

echo "== nested directories"
arq extract -L dos.arq -d Out
arq extract --lowercase -q unix.arq -d Out
(cd Out && find . | sort)

echo "== names that exist in another case"
mkdir -p col/DOCS
echo mine > col/Readme
echo mine > col/DOCS/Notes.txt
expect_exit 1 arq extract -L dos.arq -d col
(cd col && find . | sort)
[ "$(cat col/Readme)" = mine ] || fail "Readme was overwritten"
echo "== --overwrite replaces them in place"
arq extract -L -q --overwrite dos.arq -d col
(cd col && find . -type f | sort)
[ "$(cat col/Readme)" = readme ] || fail "Readme was not replaced"

# A directory's name picks every member below it, as in tar, 7z and unzip:
# without a "/" the directory may lie anywhere (as a name without one
# matches the last part anywhere), with one only there; a trailing "/"
# names the directory alone; wildcards match directories too. A pattern
# that names a member still picks that member, and a pattern that picked a
# directory's members is never reported as matching nothing. The same
# picks hold for list, test, extract and delete.
. "$CLI/common.sh"
names() { arq list "$@" | sed '1,2d' | head -n -2 | awk '{ print $NF }' | tr '\n' ' '; }
python3 "$CLI/make_archive.py" p.arq 'DISK1\SETUP.EXE=setup' 'DISK1\DATA\A.CAB=a' 'DOCS\SUB\READ.ME=r' \
  'DOCS\B.TXT=b' 'X\DISK1\Y.TXT=y' 'README=top' 'NOTES\README=notes' 'DISK1.TXT=t'

echo "== list: pattern -> members"
for pattern in DISK1 disk1/ DISK1/DATA docs/sub/ 'DOCS/*' 'D?SK1' 'x/disk1' README 'NOTES/README' \
               'README/' 'DISK1/*.EXE' 'DISK1.TXT/'; do
  got=0
  out=$(names p.arq "$pattern" 2> err.txt) || got=$?
  echo "$pattern -> $out(exit $got) $(cat err.txt)"
done

echo "== extract: a directory's name, as the engine is given names alone"
arq extract p.arq DISK1 README -d out
(cd out && find . -type f | sort)
echo "== test"
arq test p.arq docs/sub DISK1.TXT
echo "== delete removes the whole directory and says so"
cp p.arq d.arq
arq delete d.arq DOCS 'X/DISK1'
names d.arq; echo
arq delete d.arq DISK1.TXT
expect_exit 1 arq delete d.arq DOCS

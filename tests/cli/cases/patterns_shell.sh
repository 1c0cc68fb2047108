# Patterns follow the shell's rules in every command: "*" backtracks, "+"
# is an ordinary character, sets take ranges and "!" or "^", letter case is
# ignored; in a path with directories "*" stays within one component.
. "$CLI/common.sh"
names() { arq list "$@" | sed '1,2d' | head -n -2 | awk '{ print $NF }'; }
mkdir -p doc/bash/more
for n in CHANGELOG.DEBIAN.GZ changelog.gz NEWS.gz README bashref.html x.tar.gz; do echo "$n" > "doc/bash/$n"; done
echo deep > doc/bash/more/FAQ.DEBIAN.GZ
echo gpp > G++
echo gcc > GCC

echo "== add takes every file a pattern picks"
arq add -q p.arq 'doc/bash/*.gz' G++ GCC
names p.arq
echo "== list, test and extract pick the same members"
names p.arq '*.gz'
arq test p.arq '*.DEBIAN.*'
arq extract -q p.arq '*.debian.*' -d x
(cd x && find . -type f | sort)
echo "== + is a character"
names p.arq 'G++'
arq delete p.arq 'G++'
names p.arq 'G*'
echo "== sets"
names p.arq '[a-c]*'
names p.arq '[!a-c]*.gz'
names p.arq '[^n]*.gz'
echo "== -r with a pattern walks the tree"
arq add -q -r r.arq 'doc/*.debian.gz'
names r.arq
echo "== a * does not cross a directory"
names r.arq 'doc/*/*.gz'
expect_exit 1 names r.arq 'doc/*.gz'
arq delete r.arq 'doc/bash/*/*'
names r.arq

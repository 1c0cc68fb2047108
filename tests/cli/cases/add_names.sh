# Every file that cannot become a member is named with the reason and left
# out (exit 1), and what is stored extracts again. Two files (or
# directories) whose names differ only in letter case would be read as one
# member: refused before anything is written (exit 3), naming both.
. "$CLI/common.sh"
names() { arq list "$1" | sed '1,2d' | head -n -2 | awk '{ print $NF }'; }

echo "== letter case"
mkdir d
echo one > d/Readme.txt
echo two > d/readme.txt
expect_exit 3 arq add -q case.arq d/readme.txt
expect_exit 3 arq add -q -r case.arq d
[ ! -e case.arq ] || fail "an archive was written"
echo old > OLD.TXT
arq add -q keep.arq OLD.TXT
cp keep.arq keep.before
expect_exit 3 arq add -q keep.arq 'd/*.txt'
cmp keep.arq keep.before || fail "the old archive changed"
mkdir -p t/Sub t/sub
echo a > t/Sub/a.txt
echo b > t/sub/b.txt
echo c > t/Sub/C.txt
echo c > t/Sub/c.txt
# Every clash of the tree is named at once.
expect_exit 3 arq add -q -r case.arq t
rm t/Sub/C.txt
# Apart, each is fine.
rm d/Readme.txt
arq add -q case.arq d/readme.txt
[ "$(arq extract -q case.arq -d c && cat c/README.TXT)" = two ] || fail "the wrong file was stored"

echo "== names no member can hold"
mkdir -p tree/sub 'tree/q?d' 'tree/a:d'
for n in 'a:b' 'x*y' 'q?r' 'b\c' 'p+q' 'br[1]' '!x' 'ok.txt'; do echo "$n" > "tree/$n"; done
echo f > 'tree/q?d/f'
echo g > 'tree/a:d/g'
echo s > tree/sub/s
expect_exit 1 arq add -q -r odd.arq tree
names odd.arq
arq extract -q odd.arq -d out
(cd out && find . -type f | sort)
echo "== from outside the current directory"
mkdir elsewhere
(cd elsewhere && expect_exit 1 arq add -q -r ../outside.arq "$OLDPWD/tree" 2> /dev/null)
names outside.arq
echo "== one by one"
expect_exit 1 arq add -q one.arq 'tree/a:b' tree/ok.txt
names one.arq

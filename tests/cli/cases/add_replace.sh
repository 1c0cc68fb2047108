# A file replaces the member of the same name (reported as replaced) and
# every other member stays as it was, also members a pattern matches that
# no file replaces, and members elsewhere with the same last name part.
. "$CLI/common.sh"
names() { arq list "$1" | sed '1,2d' | head -n -2 | awk '{ print $NF }'; }
contents() {
  rm -rf check && arq extract -q "$1" -d check
  (cd check && find . -type f | sort | while read -r f; do echo "$f: $(cat "$f")"; done)
}

echo "== *.TXT while only A.TXT is still on disk: B.TXT stays"
echo old-a > A.TXT
echo old-b > B.TXT
arq add -q x.arq A.TXT B.TXT
rm B.TXT
echo new-a > A.TXT
arq add x.arq '*.TXT'
names x.arq
contents x.arq

echo "== a tree added again, beside another tree holding the same names"
mkdir -p SRC DOCS
echo src-a-1 > SRC/A.TXT
echo docs-a > DOCS/A.TXT
echo docs-b > DOCS/B.TXT
arq add -q tree.arq -r SRC DOCS
echo src-a-2 > SRC/A.TXT
echo src-c > SRC/C.TXT
arq add tree.arq -r SRC
names tree.arq
contents tree.arq
arq test -q tree.arq

echo "== a tree of one file again, among more members than it replaces"
mkdir ONE
echo one-1 > ONE/X.TXT
arq add -q tree.arq -r ONE
echo one-2 > ONE/X.TXT
arq add tree.arq -r ONE
names tree.arq

echo "== without -r only the member of that whole name is replaced"
echo top-a > A.TXT
arq add tree.arq A.TXT
arq add tree.arq A.TXT
names tree.arq
contents tree.arq

echo "== an encrypted member is replaced without its password"
echo b > B.TXT
ARQ_PASSWORD=secret arq add -q --encrypt crypt.arq A.TXT B.TXT
echo plain > B.TXT
arq add crypt.arq B.TXT
arq list crypt.arq | sed '1,2d' | head -n -2 | awk '{ print $7, $NF }'

echo "== a file picked twice is added twice, and said so"
expect_exit 1 arq add twice.arq A.TXT '*.TXT'
names twice.arq

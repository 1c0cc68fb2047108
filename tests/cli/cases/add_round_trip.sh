# Files added to a new archive come back byte for byte, with their times
# and read-only state: a tree with -r (members named by their path from the
# current directory), single files without -r (named by the file's name),
# a pattern, an empty file. A directory outside the current one names its
# members from that directory.
. "$CLI/common.sh"

mkdir -p tree/SRC/SUB tree/DOCS
printf 'int main(void) { return 0; }\n' > tree/SRC/MAIN.C
seq 1 3000 > tree/SRC/SUB/COUNT.TXT
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7919 + i // 97) % 251 for i in range(20000)))' \
  > tree/SRC/TABLE.BIN
printf 'read me\r\n' > tree/DOCS/README.TXT
: > tree/EMPTY.DAT
touch -d '2001-02-03 04:05:06' tree/SRC/MAIN.C
touch -d '1999-12-31 23:59:58' tree/SRC/SUB/COUNT.TXT
touch -d '2010-06-07 08:09:10' tree/SRC/TABLE.BIN tree/EMPTY.DAT
touch -d '1996-07-04 09:00:00' tree/DOCS/README.TXT
chmod 444 tree/DOCS/README.TXT
facts() { (cd "$1" && find . -type f -exec stat -c '%n %a %Y' {} + | sort); }
names() { arq list "$1" | sed '1,2d' | head -n -2 | awk '{ print $NF }'; }

echo "== a tree with -r, from inside it"
(cd tree && arq add ../tree.arq -r SRC DOCS/ EMPTY.DAT)
# Packed sizes are the encoder's business; the rest of the listing is ours.
arq list tree.arq | sed '1,2d' | head -n -2 | awk '{ print $1, $4, $5, $7, $8, $9, $10 }'
arq extract -q tree.arq -d out
same_tree tree out
[ "$(facts tree)" = "$(facts out)" ] || fail "times or modes differ: $(facts out)"
arq test -q tree.arq

echo "== files without -r keep only their names"
arq add flat.arq tree/SRC/MAIN.C tree/SRC/SUB/COUNT.TXT 'tree/SRC/*.BIN'
names flat.arq
echo "== -r from above the tree, and an absolute path below the current directory"
arq add -q rel.arq -r tree/SRC "$PWD/tree/DOCS"
names rel.arq
echo "== a directory outside the current one names members from there"
(cd tree/DOCS && arq add -q ../../outside.arq -r ../SRC)
names outside.arq
echo "== no archive name extension: NAME.arq"
arq add -q noext tree/EMPTY.DAT
ls noext*
ls -A | grep '^\.arq-' && fail "private directories left behind"
true

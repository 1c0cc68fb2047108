# What add refuses or cannot do: the archive itself is never added (also
# not under a second name or through a link to its directory); paths and
# patterns that add nothing, names the engine cannot take and files that
# cannot be opened are reported (exit 1); bad usage is exit 3; archives a
# rewrite would harm are left as they are (exit 4, damaged ones exit 2).
. "$CLI/common.sh"
names() { arq list "$1" | sed '1,2d' | head -n -2 | awk '{ print $NF }'; }
echo a > A.TXT

echo "== the archive itself is never added"
arq add -q self.arq A.TXT
arq add self.arq '*'
names self.arq
expect_exit 1 arq add -q self.arq self.arq
echo "== nor under a second name, nor through a link to its directory"
ln self.arq second.arq
expect_exit 3 arq add -q self.arq '*'
rm second.arq
ln -s . here
expect_exit 3 arq add -q self.arq -r here
rm here
names self.arq

echo "== paths and patterns that add nothing"
mkdir DIR
expect_exit 1 arq add self.arq '*.ZZZ' NOSUCH.TXT DIR A.TXT
expect_exit 1 arq add -q new.arq NOSUCH.TXT
[ ! -e new.arq ] || fail "an archive was made for nothing"

echo "== names the engine cannot take"
a=$(printf 'a%.0s' $(seq 1 120))
b=$(printf 'b%.0s' $(seq 1 120))
mkdir -p "LONG/$a/$b"
echo ok > LONG/OK.TXT
echo 255 > "LONG/$a/$b/NAME-255.TXT"
echo 271 > "LONG/$a/$b/$(printf 'f%.0s' $(seq 1 20)).TXT"
expect_exit 1 arq add long.arq -r LONG
names long.arq

echo "== files that cannot be opened"
if [ "$(id -u)" != 0 ]; then
  echo secret > CLOSED.TXT
  chmod 000 CLOSED.TXT
  expect_exit 1 arq add -q closed.arq A.TXT CLOSED.TXT 2> closed.err
  grep -q 'CLOSED.TXT: cannot be opened (Permission denied); not added' closed.err || fail "$(cat closed.err)"
  [ "$(names closed.arq)" = A.TXT ] || fail "wrong members: $(names closed.arq)"
fi

echo "== bad usage"
arq --help | grep -q '^  add[ ,]' || fail "--help lacks add"
arq --help | grep -q '^  delete[ ,]' || fail "--help lacks delete"
arq add --help | grep -q -- '--encrypt' || fail "add --help lacks its options"
expect_exit 3 arq add bad.arq '[A-'
expect_exit 3 arq add bad.arq 2>/dev/null
expect_exit 3 arq add bad.arq A.TXT --password-file A.TXT 2>/dev/null
[ ! -e bad.arq ] || fail "bad usage made an archive"

echo "== archives that are not rewritten"
echo "just text" > notes.bin
python3 "$CLI/make_archive.py" junk.arq --trailing 10 OLD.TXT=old
python3 "$CLI/make_archive.py" cut.arq OLD.TXT=old NEXT.TXT=next
truncate -s -50 cut.arq
cp "$VECTORS/files/header-v32.arq" newer.arq
python3 "$CLI/make_archive.py" locked.arq OLD.TXT=old
chmod 644 newer.arq
chmod 444 locked.arq
cp "$VECTORS/files/basic-tiny.arq" noext
mkdir Twin
python3 "$CLI/make_archive.py" Twin/a.arq LOWER.TXT=lower
python3 "$CLI/make_archive.py" Twin/A.ARQ UPPER.TXT=upper
md5sum notes.bin junk.arq cut.arq newer.arq locked.arq noext Twin/a.arq > before.md5
expect_exit 4 arq add noext A.TXT
expect_exit 4 arq add Twin/a.arq A.TXT
arq add -q Twin/A.ARQ A.TXT
expect_exit 4 arq add notes.bin A.TXT
expect_exit 4 arq add junk.arq A.TXT
expect_exit 2 arq add cut.arq A.TXT
expect_exit 4 arq add newer.arq A.TXT
expect_exit 4 arq add locked.arq A.TXT
md5sum -c --quiet before.md5
ls -A | grep -e '^\.arq-' -e 'CX' && fail "temporary files left behind"
true

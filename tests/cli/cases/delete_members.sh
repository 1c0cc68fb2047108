# delete removes what the patterns pick - as extract picks it: a pattern
# with a directory only there, one without anywhere - and keeps every other
# member byte for byte. A pattern that picks nothing is reported (exit 1);
# encrypted members go only with their password; a failed rewrite leaves
# the archive as it was (exit 2).
. "$CLI/common.sh"
names() { arq list "$1" | sed '1,2d' | head -n -2 | awk '{ print $NF }'; }
cp "$VECTORS/files/basic-mixed.arq" mixed.arq
chmod 644 mixed.arq

echo "== a directory pattern and a name anywhere"
arq delete mixed.arq 'pack/*.bin' NOTES.TXT
names mixed.arq
arq extract -q mixed.arq -d out
for f in $(cd out && find . -type f); do
  cmp "out/$f" "$VECTORS/expect/basic-stored-and-compressed/$f"
done
echo "== a literal with a directory keeps its namesakes elsewhere"
python3 "$CLI/make_archive.py" same.arq OTHER/SAME.TXT=other WANTED/SAME.TXT=wanted SAME.TXT=top \
  'A[1].TXT=bracket' A1.TXT=plain 'DIR/X.TXT=dir' 'DIR[X.TXT=lookalike'
arq delete same.arq WANTED/SAME.TXT 'A[[]1].TXT'
names same.arq
echo "== names the engine cannot tell apart are kept"
expect_exit 1 arq delete same.arq DIR/X.TXT
names same.arq | grep X.TXT

echo "== nothing picked, bad usage, no archive"
md5sum same.arq > before.md5
expect_exit 1 arq delete same.arq NOSUCH.TXT
expect_exit 3 arq delete same.arq '[A-'
expect_exit 3 arq delete same.arq 2>/dev/null
md5sum -c --quiet before.md5
expect_exit 4 arq delete missing.arq X.TXT
[ ! -e missing.arq ] || fail "delete created an archive"

echo "== encrypted members need their password"
cp "$VECTORS/files/crypt.arq" crypt.arq
chmod 644 crypt.arq
password=$(case_field crypt-password 'c["options"]["password"]')
expect_exit 1 env ARQ_PASSWORD=wrong "$ARQ" delete crypt.arq 'VAULT/*' OPEN.TXT
names crypt.arq
ARQ_PASSWORD="$password" arq delete crypt.arq VAULT/KEYS.DAT
ARQ_PASSWORD="$password" arq extract -q crypt.arq -d vault
(cd vault && find . -type f | sort)
cmp vault/VAULT/DIARY.TXT "$VECTORS/expect/crypt-password/VAULT/DIARY.TXT"
echo "== asked on a terminal"
cp "$VECTORS/files/crypt.arq" asked.arq
chmod 644 asked.arq
python3 "$CLI/pty_run.py" --answer "$password" -- "$ARQ" delete -q asked.arq VAULT/DIARY.TXT | grep -c 'password for'
names asked.arq

echo "== everything, and a rewrite that cannot be written"
cp same.arq all.arq
arq delete -q all.arq '*'
arq list all.arq | tail -1
cp "$VECTORS/files/stream-long.arq" long.arq
chmod 644 long.arq
cp long.arq saved.arq
size=$(( $(stat -c %s long.arq) / 2048 ))
expect_exit 2 bash -c "trap '' XFSZ; ulimit -f $size; exec \"\$ARQ\" delete long.arq NOSUCH.TXT '*.TXT'"
cmp long.arq saved.arq
ls -A | grep -e '^\.arq-' -e '^CX' && fail "temporary files left behind"
true

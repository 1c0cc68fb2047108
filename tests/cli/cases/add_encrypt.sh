# --encrypt encrypts the new members with the password of --password-file
# or ARQ_PASSWORD; without --encrypt nothing is encrypted, whatever
# ARQ_PASSWORD says. They come back with that password only, and the
# password is never shown. Without a password --encrypt is bad usage.
. "$CLI/common.sh"
mkdir -p DATA
printf 'first\n' > DATA/ONE.TXT
seq 1 500 > DATA/TWO.TXT
flags() { arq list "$1" | sed '1,2d' | head -n -2 | awk '{ print $7, $NF }'; }

echo "== ARQ_PASSWORD"
ARQ_PASSWORD=s3cret arq add -q --encrypt env.arq -r DATA
flags env.arq
ARQ_PASSWORD=s3cret arq extract -q env.arq -d back
same_tree DATA back/DATA
echo "== a wrong password extracts nothing"
expect_exit 1 env ARQ_PASSWORD=wrong "$ARQ" extract -q env.arq -d wrong
[ ! -e wrong/DATA/ONE.TXT ] && [ ! -e wrong/DATA/TWO.TXT ] || fail "an encrypted member was written"

echo "== --password-file wins over ARQ_PASSWORD"
printf 'from-file\r\n' > pw.txt
ARQ_PASSWORD=s3cret arq add -q --encrypt file.arq DATA/ONE.TXT --password-file pw.txt
arq extract -q file.arq -d file --password-file pw.txt
cmp file/ONE.TXT DATA/ONE.TXT
expect_exit 1 env ARQ_PASSWORD=s3cret "$ARQ" extract -q file.arq -d file2

echo "== without --encrypt, no password is used"
ARQ_PASSWORD=s3cret arq add -q plain.arq DATA/ONE.TXT
flags plain.arq

echo "== never shown"
ARQ_PASSWORD=s3cret arq add --encrypt shown.arq -r DATA > out.txt 2>&1
grep -F s3cret out.txt && fail "the password was printed"

echo "== no password, an empty one, a password file without --encrypt"
expect_exit 3 arq add --encrypt none.arq DATA/ONE.TXT
expect_exit 3 env ARQ_PASSWORD= "$ARQ" add --encrypt none.arq DATA/ONE.TXT
expect_exit 3 arq add none.arq DATA/ONE.TXT --password-file pw.txt 2>/dev/null
expect_exit 3 arq add --encrypt none.arq DATA/ONE.TXT --password-file missing.txt
[ ! -e none.arq ] || fail "an archive was made without a password"

# Encrypted members need the password: from --password-file (which wins) or
# ARQ_PASSWORD. A wrong or missing one skips those members only (exit 1)
# and never writes them; the password itself is never printed, and there is
# no option that would put it on the command line.
. "$CLI/common.sh"
archive="$VECTORS/files/crypt.arq"
expect="$VECTORS/expect/crypt-password"
password=$(case_field crypt-password 'c["options"]["password"]')

echo "== ARQ_PASSWORD"
ARQ_PASSWORD="$password" arq extract -q "$archive" -d env
same_tree "$expect" env

echo "== --password-file, over a wrong ARQ_PASSWORD"
printf '%s\r\n' "$password" > pw.txt
ARQ_PASSWORD=wrong arq extract -q "$archive" -d file --password-file pw.txt
same_tree "$expect" file

echo "== wrong password"
expect_exit 1 env ARQ_PASSWORD=wrong "$ARQ" extract "$archive" -d wrong > out.txt 2> err.txt
cat out.txt err.txt
[ ! -e wrong/VAULT/KEYS.DAT ] && [ ! -e wrong/VAULT/DIARY.TXT ] || fail "an encrypted member was written"
ls -A wrong/VAULT 2>/dev/null | grep . && fail "files left in VAULT"

echo "== never shown"
ARQ_PASSWORD="$password" arq extract "$archive" -d shown --overwrite > out.txt 2>&1
ARQ_PASSWORD="$password" arq list --json "$archive" >> out.txt 2>&1
grep -F -- "$password" out.txt && fail "the password was printed"

echo "== unreadable password file, and no --password"
expect_exit 3 arq extract "$archive" -d x --password-file missing.txt
# A directory opens, but reading it fails: no empty password in its place.
mkdir dir.txt
expect_exit 3 arq extract "$archive" -d x --password-file dir.txt
expect_exit 3 arq extract "$archive" -d x --password "$password" 2>/dev/null
[ ! -e x ] || fail "a failed start created the destination"

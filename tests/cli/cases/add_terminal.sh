# On a terminal add draws a progress bar while it packs and asks for the
# password of --encrypt twice without echoing it; piped, it prints only
# results, and -q only problems.
. "$CLI/common.sh"
on_tty() { python3 "$CLI/pty_run.py" "$@"; }
seq 1 400000 > BIG.TXT

echo "== the bar"
on_tty -- "$ARQ" add bar.arq BIG.TXT > shown.txt
grep -q $'\x1b\\[K' shown.txt || fail "no progress bar on a terminal"
grep -q '%' shown.txt || fail "the bar shows no percentage"
# What stays on the screen; the packed size is the encoder's business.
tr -d '\r' < shown.txt | sed -e 's/.*\x1b\[K//' | grep -v '^$' | sed 's/ -> [0-9]* bytes, [0-9.]*%/ -> .../'
echo "== piped: results only; -q: nothing"
arq add piped.arq BIG.TXT > results.txt 2> errors.txt
if grep -q $'\r\\|\x1b' results.txt errors.txt; then fail "escapes without a terminal"; fi
[ ! -s errors.txt ] || fail "stderr without a problem: $(cat errors.txt)"
on_tty -- "$ARQ" add -q quiet.arq BIG.TXT > shown.txt
[ ! -s shown.txt ] || fail "-q showed: $(cat -v shown.txt)"

echo "== the password, asked twice"
on_tty --answer hidden-pw --answer hidden-pw -- "$ARQ" add -q --encrypt crypt.arq BIG.TXT > shown.txt
tr -d '\r' < shown.txt
grep -qF hidden-pw shown.txt && fail "the password was echoed"
ARQ_PASSWORD=hidden-pw arq extract -q crypt.arq -d back
cmp back/BIG.TXT BIG.TXT
echo "== two different answers"
expect_exit 3 on_tty --answer one --answer two -- "$ARQ" add -q --encrypt differ.arq BIG.TXT > shown.txt
tr -d '\r' < shown.txt
[ ! -e differ.arq ] || fail "an archive was made with a mistyped password"

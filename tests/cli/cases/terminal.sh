# On a terminal arq asks before replacing a file (yes / no / all / none),
# asks for a missing password without echoing it, and draws a progress bar
# on stderr; when its output is not a terminal it prints nothing but
# results: no bar, no escape sequence, no carriage return.
. "$CLI/common.sh"
archive="$VECTORS/files/basic-mixed.arq"
on_tty() { python3 "$CLI/pty_run.py" "$@"; }
# What the terminal showed, with the bar's redraws and the echoed answers
# left out: the lines that stay on the screen.
screen() { tr -d '\r' | sed -e 's/.*\x1b\[K//' | grep -v '^$' || true; }

arq extract -q "$archive" -d out
echo "== y, n, then A for the rest"
on_tty --answer y --answer n --answer A -- "$ARQ" extract "$archive" -d out > answered.txt
screen < answered.txt
echo "== N keeps all the rest"
on_tty --answer y --answer N -- "$ARQ" extract "$archive" -d out | screen
echo "== end of input keeps the rest"
on_tty --answer y --answer ^D -- "$ARQ" extract "$archive" -d out | screen

echo "== Ctrl-C at a question ends the run by the signal, leaving nothing behind"
rm out/PACK/TOOL.EXE
expect_exit 130 on_tty --answer ^C -- "$ARQ" extract "$archive" -d out > shown.txt
screen < shown.txt
[ ! -e out/PACK/TOOL.EXE ] || fail "the run went on after Ctrl-C"
find out -name 'CX*' | grep . && fail "temporary files left in the destination"

echo "== the progress bar"
grep -q $'\x1b\\[K' answered.txt || fail "no progress bar on a terminal"
grep -q '%' answered.txt || fail "the bar shows no percentage"
echo "== results only when stdout is a file, the bar still on the terminal"
on_tty -- sh -c 'exec "$ARQ" extract "$@" > results.txt' sh "$archive" -d out2 > shown.txt
grep -q $'\x1b\\[K' shown.txt || fail "no bar on the terminal stderr"
if grep -q $'\r\\|\x1b' results.txt; then fail "escapes in the results"; fi
cat results.txt
echo "== nothing but results without a terminal"
arq extract "$archive" -d out3 > results.txt 2> errors.txt
if grep -q $'\r\\|\x1b' results.txt errors.txt; then fail "escapes without a terminal"; fi
[ ! -s errors.txt ] || fail "stderr without a problem: $(cat errors.txt)"

echo "== the password prompt does not echo"
password=$(case_field crypt-password 'c["options"]["password"]')
on_tty --answer "$password" -- "$ARQ" extract -q "$VECTORS/files/crypt.arq" -d crypt > shown.txt
same_tree "$VECTORS/expect/crypt-password" crypt
grep -q 'password for' shown.txt || fail "no password prompt"
if grep -qF -- "$password" shown.txt; then fail "the password was echoed"; fi
echo "== an empty answer skips the encrypted members"
expect_exit 1 on_tty --answer "" -- "$ARQ" extract -q "$VECTORS/files/crypt.arq" -d crypt2 > shown.txt
[ ! -e crypt2/VAULT ] || fail "an encrypted member was written"
grep -c 'password for' shown.txt
